#include "screens/common/card.h"
#include "screens/common/dialog_closed.h"
#include "screens/common/icons.h"
#include "screens/common/log_view.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

QColor dominantColour(const QImage &image)
{
    // The bar's middle, left of any text, is its background.
    return image.pixelColor(4, image.height() / 2);
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Stands for what a screen's coroutine keeps in its frame: it goes when the frame goes.
struct FrameWitness {
    bool *gone;
    ~FrameWitness() { *gone = true; }
};

QCoro::Task<void> awaitDialog(QDialog *dialog, std::optional<std::optional<int>> *outcome, bool *frameGone)
{
    const FrameWitness witness{frameGone};
    *outcome = co_await DialogClosed(dialog);
}

} // namespace

class TestCommonWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageBarIsSharedByTheWholeWindow()
    {
        QWidget window;
        window.resize(600, 400);
        auto *layout = new QVBoxLayout(&window);
        auto *inner = new QWidget;
        auto *deeper = new QPushButton(u"x"_s, inner);
        layout->addWidget(inner);
        auto *other = new QLabel(u"y"_s);
        layout->addWidget(other);
        window.show();

        QCOMPARE(MessageBar::find(other), nullptr);
        MessageBar *bar = MessageBar::show(deeper, u"Готово"_s, MessageBar::Kind::Success);
        QVERIFY(bar != nullptr);
        QCOMPARE(MessageBar::find(other), bar);
        QCOMPARE(MessageBar::show(other, u"Снова"_s), bar);
        QCOMPARE(window.findChildren<MessageBar *>().size(), 1);
        QVERIFY(bar->isShowing());
        QCOMPARE(bar->current().text, u"Снова"_s);
        QCOMPARE(bar->history().size(), 2);
        // At the bottom of the window, across it.
        QVERIFY(bar->geometry().bottom() > window.height() - 40);
        QVERIFY(bar->width() > window.width() / 2);
    }

    void messageBarOfADialogLivesOnItsWindow()
    {
        QWidget window;
        window.resize(600, 400);
        window.show();
        QPointer<QDialog> dialog = new QDialog(&window);
        auto *field = new QLabel(u"field"_s, dialog);
        dialog->show();
        MessageBar::show(field, u"Группа успешно создана"_s, MessageBar::Kind::Success);
        delete dialog;
        MessageBar *bar = MessageBar::find(&window);
        QVERIFY(bar != nullptr);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->current().text, u"Группа успешно создана"_s);
    }

    void messageBarShowsMarkupAsText()
    {
        QWidget window;
        window.resize(500, 300);
        window.show();
        const QString text = u"<b>Ошибка</b> <img src=x>"_s;
        MessageBar *bar = MessageBar::show(&window, text, MessageBar::Kind::Error);
        auto *label = bar->findChild<QLabel *>();
        QVERIFY(label != nullptr);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }

    void messageBarExpiresAfterItsDuration()
    {
        QWidget window;
        window.resize(500, 300);
        window.show();
        MessageBar *bar = MessageBar::show(&window, u"first"_s, MessageBar::Kind::Plain, 150);
        QTest::qWait(100);
        // A newer message starts its own time: the first one's end must not cut it short.
        MessageBar::show(&window, u"second"_s, MessageBar::Kind::Plain, 300);
        QTest::qWait(120);
        QVERIFY(bar->isShowing());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isShowing(), 1000);
        QVERIFY(bar->isHidden());

        MessageBar::showBusy(&window, u"Синхронизация с сервером..."_s, 0);
        QTest::qWait(50);
        QVERIFY(bar->isShowing());
        QVERIFY(bar->current().busy);
        MessageBar::dismiss(&window);
        QVERIFY(!bar->isShowing());
    }

    void messageBarKindsHaveTheirColours_data()
    {
        QTest::addColumn<MessageBar::Kind>("kind");
        QTest::addColumn<QString>("dominant"); // which channel leads, or "dark"/"grey"
        QTest::newRow("success") << MessageBar::Kind::Success << u"green"_s;
        QTest::newRow("warning") << MessageBar::Kind::Warning << u"orange"_s;
        QTest::newRow("error") << MessageBar::Kind::Error << u"red"_s;
        QTest::newRow("unchanged") << MessageBar::Kind::Unchanged << u"grey"_s;
        QTest::newRow("info") << MessageBar::Kind::Info << u"blue"_s;
        QTest::newRow("plain") << MessageBar::Kind::Plain << u"dark"_s;
    }

    void messageBarKindsHaveTheirColours()
    {
        QFETCH(MessageBar::Kind, kind);
        QFETCH(QString, dominant);
        QWidget window;
        window.resize(500, 300);
        window.show();
        MessageBar *bar = MessageBar::show(&window, u"text"_s, kind);
        const QColor c = dominantColour(bar->grab().toImage());
        const int r = c.red(), g = c.green(), b = c.blue();
        if (dominant == u"green")
            QVERIFY2(g > r + 40 && g > b + 40, qPrintable(c.name()));
        else if (dominant == u"orange")
            QVERIFY2(r > 200 && g > 80 && g < r - 60 && b < 60, qPrintable(c.name()));
        else if (dominant == u"red")
            QVERIFY2(r > g + 100 && r > b + 100, qPrintable(c.name()));
        else if (dominant == u"blue")
            QVERIFY2(b > r + 100 && b > g + 30, qPrintable(c.name()));
        else if (dominant == u"grey")
            QVERIFY2(qAbs(r - g) < 10 && qAbs(g - b) < 10 && r > 90 && r < 180, qPrintable(c.name()));
        else
            QVERIFY2(qAbs(r - g) < 10 && qAbs(g - b) < 10 && r < 70, qPrintable(c.name()));
    }

    // A coroutine waiting for a dialog ends either way, so its frame is never kept for ever:
    // with the result when the dialog finishes, with nothing when its parent takes it along.
    void dialogClosedEndsTheWait_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("finished") << false;
        QTest::newRow("destroyed with its parent") << true;
    }
    void dialogClosedEndsTheWait()
    {
        QFETCH(bool, destroyed);
        auto *screen = new QWidget;
        auto *dialog = new QDialog(screen);
        dialog->open();
        std::optional<std::optional<int>> outcome;
        bool frameGone = false;
        awaitDialog(dialog, &outcome, &frameGone);
        QVERIFY(!outcome);
        if (destroyed) {
            delete screen;
            // Not inside the destructor: from the event loop.
            QVERIFY(!outcome);
            QTRY_VERIFY(frameGone);
            QCOMPARE(outcome, std::optional<std::optional<int>>(std::optional<int>()));
        } else {
            dialog->done(2);
            QVERIFY(frameGone);
            QCOMPARE(outcome, std::optional<std::optional<int>>(2));
            delete screen;
        }
    }

    void navigatorPushesAndPops()
    {
        Navigator navigator;
        auto *root = new QLabel(u"root"_s);
        navigator.setRoot(root);
        QVERIFY(!navigator.pop());
        QCOMPARE(navigator.top(), root);

        QVariant received = u"untouched"_s;
        int calls = 0;
        QPointer<QWidget> pushed = new QWidget;
        auto *bar = new TopBar(u"Экран"_s, pushed);
        bar->setBackVisible(true);
        navigator.push(pushed, [&](const QVariant &result) {
            received = result;
            ++calls;
        });
        QCOMPARE(navigator.currentWidget(), pushed.data());
        QCOMPARE(Navigator::of(bar), &navigator);
        // A second screen on top: the first one's back arrow must not pop it.
        auto *second = new QWidget;
        navigator.push(second);
        QVERIFY(!Navigator::popScreen(bar));
        QVERIFY(Navigator::popScreen(second, true));
        QCOMPARE(navigator.top(), pushed.data());

        bar->backButton()->click();
        QCOMPARE(calls, 1);
        QVERIFY(received.isNull());
        QCOMPARE(navigator.currentWidget(), root);
        QVERIFY(!pushed->isVisible());
        flushDeletes();
        QVERIFY(pushed.isNull());
    }

    void navigatorPassesTheResultOfPop()
    {
        Navigator navigator;
        navigator.setRoot(new QWidget);
        QVariant received;
        auto *screen = new QWidget;
        navigator.push(screen, [&](const QVariant &result) { received = result; });
        QVERIFY(Navigator::popScreen(screen, true));
        QCOMPARE(received, QVariant(true));
    }

    void navigatorSetRootLeavesNoWayBack()
    {
        Navigator navigator;
        QPointer<QWidget> first = new QWidget;
        QPointer<QWidget> pushed = new QWidget;
        bool handlerCalled = false;
        navigator.setRoot(first);
        navigator.push(pushed, [&](const QVariant &) { handlerCalled = true; });
        auto *replacement = new QWidget;
        navigator.setRoot(replacement);
        QCOMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.currentWidget(), replacement);
        QVERIFY(!navigator.pop());
        QVERIFY(!handlerCalled);
        flushDeletes();
        QVERIFY(first.isNull());
        QVERIFY(pushed.isNull());
        QCOMPARE(navigator.count(), 1);
    }

    void logViewCopiesItsLines()
    {
        LogView view;
        QGuiApplication::clipboard()->setText(u"before"_s);
        QVERIFY(!view.copyToClipboard());
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);

        view.appendLine(LogView::stamped(u"2025-03-01T14:05:09.407"_s, u"Старт"_s));
        view.appendLine(u"<b>not bold</b>"_s);
        view.appendLine(u"──"_s);
        QVERIFY(view.copyToClipboard());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 u"[2025-03-01T14:05:09.407] Старт\n<b>not bold</b>\n──"_s);
        QCOMPARE(view.toPlainText(), QGuiApplication::clipboard()->text());
        view.clearLines();
        QVERIFY(!view.copyToClipboard());
    }

    void logViewTakesLinesInBursts()
    {
        LogView view;
        view.appendLines({});
        QVERIFY(view.isEmpty());
        QCOMPARE(view.document()->blockCount(), 1);
        view.appendLine(u"первая"_s);
        view.appendLines({u"вторая"_s, u"<i>третья</i>"_s});
        view.appendLine(u"четвёртая"_s);
        QCOMPARE(view.lines(), (QStringList{u"первая"_s, u"вторая"_s, u"<i>третья</i>"_s, u"четвёртая"_s}));
        QCOMPARE(view.toPlainText(), view.lines().join(u'\n'));
        QCOMPARE(view.document()->blockCount(), 4);
    }

    void logViewFollowsTheEndUntilScrolledUp_data()
    {
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<bool>("widened"); // the window grows wider while lines come in
        QTest::newRow("short lines") << 20 << false;
        QTest::newRow("lines that wrap") << 400 << false;
        QTest::newRow("wrapped lines, window widened") << 120 << true;
    }

    void logViewFollowsTheEndUntilScrolledUp()
    {
        QFETCH(int, lineLength);
        QFETCH(bool, widened);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new LogView;
        layout->addWidget(view);
        window.resize(260, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *bar = view->verticalScrollBar();
        int added = 0;
        const auto addLines = [&](int count) {
            for (int i = 0; i < count; ++i) {
                view->appendLine(QString::number(++added) + u' ' + QString(lineLength, u'x'));
                QTest::qWait(2);
            }
        };
        addLines(20);
        if (widened)
            window.resize(520, 300);
        addLines(20);
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Scrolled up by the user: new lines leave the view where it is.
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        const int kept = bar->value();
        QVERIFY(kept < bar->maximum());
        addLines(10);
        QTest::qWait(50);
        QCOMPARE(bar->value(), kept);

        // Back at the end, it follows again.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        addLines(10);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void iconsComeFromTheFont_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("codepoint");
        QTest::newRow("dashboard") << u"dashboard"_s << 0xe871u;
        QTest::newRow("text_snippet") << u"text_snippet"_s << 0xf1c6u;
        QTest::newRow("person_search") << u"person_search"_s << 0xf106u;
        // Known only through the package's own table, not the built-in list.
        QTest::newRow("rocket_launch") << u"rocket_launch"_s << 0xeb9bu;
    }

    void iconsComeFromTheFont()
    {
        QFETCH(QString, name);
        QFETCH(uint, codepoint);
        QCOMPARE(uint(Icons::codepoint(name)), codepoint);
        QVERIFY(!Icons::fontFamily().isEmpty());
        const QImage image = Icons::pixmap(name, 32, QColor(Qt::red)).toImage();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    ++painted;
                    QVERIFY(qRed(image.pixel(x, y)) > 100 && qGreen(image.pixel(x, y)) < 80);
                }
        // A glyph, not an empty square nor a filled box of a missing character.
        QVERIFY2(painted > 30 && painted < 32 * 32 * 3 / 4, qPrintable(QString::number(painted)));
    }

    void unknownIconIsNull()
    {
        QCOMPARE(uint(Icons::codepoint(u"no_such_icon_name"_s)), 0u);
        QVERIFY(Icons::icon(u"no_such_icon_name"_s).isNull());
    }

    void cardShowsTitleAndBody()
    {
        Card card(u"Отправка НЕ уникальных КП"_s, u"send"_s);
        auto *body = new QLabel(u"body"_s);
        card.addWidget(body);
        QCOMPARE(card.title(), u"Отправка НЕ уникальных КП"_s);
        QCOMPARE(body->parentWidget(), &card);
        card.setTone(Card::Tone::Info);
        QCOMPARE(card.property("tone").toString(), u"info"_s);
    }

    void cardKeepsItsLookUnderAnyObjectName_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<Card::Tone>("tone");
        QTest::addColumn<QColor>("background");
        QTest::newRow("default name") << QString() << Card::Tone::Plain << QColor(Qt::white);
        QTest::newRow("renamed") << u"ImportResultsCard"_s << Card::Tone::Plain << QColor(Qt::white);
        QTest::newRow("renamed, tinted") << u"statsCard"_s << Card::Tone::Error << QColor(0xff, 0xeb, 0xee);
    }

    void cardKeepsItsLookUnderAnyObjectName()
    {
        QFETCH(QString, objectName);
        QFETCH(Card::Tone, tone);
        QFETCH(QColor, background);
        QWidget window;
        window.setStyleSheet(Theme::styleSheet());
        auto *layout = new QVBoxLayout(&window);
        auto *card = new Card(u"Результаты импорта"_s);
        if (!objectName.isEmpty())
            card->setObjectName(objectName);
        card->setTone(tone);
        card->setMinimumSize(200, 120);
        layout->addWidget(card);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = card->grab().toImage();
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 8), background);
        // The title keeps its bold heading inside a renamed card too.
        auto *title = card->findChild<QLabel *>(u"CardTitle"_s);
        QVERIFY(title != nullptr);
        QVERIFY(title->font().bold());
    }
};

QTEST_MAIN(TestCommonWidgets)
#include "tst_common_widgets.moc"
