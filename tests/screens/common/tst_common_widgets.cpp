#include "every_screen.h"
#include "screens/common/card.h"
#include "screens/common/frame_coalescer.h"
#include "screens/common/dialog_closed.h"
#include "screens/common/file_open_dialog.h"
#include "screens/common/first_load.h"
#include "screens/common/icons.h"
#include "screens/common/log_view.h"
#include "screens/common/message_bar.h"
#include "screens/common/message_bar_strip.h"
#include "screens/common/navigator.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "platform/app_error.h"
#include "send_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QMessageBox>
#include <QWindow>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextEdit>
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

bool isControl(QWidget *widget)
{
    return qobject_cast<QAbstractButton *>(widget) != nullptr || qobject_cast<QLineEdit *>(widget) != nullptr
           || qobject_cast<QComboBox *>(widget) != nullptr || qobject_cast<QAbstractSpinBox *>(widget) != nullptr
           || qobject_cast<QAbstractSlider *>(widget) != nullptr || qobject_cast<QTextEdit *>(widget) != nullptr
           || qobject_cast<QPlainTextEdit *>(widget) != nullptr || qobject_cast<QAbstractItemView *>(widget) != nullptr
           || qobject_cast<QTabBar *>(widget) != nullptr;
}

// The part of the widget that can be seen and clicked: its rectangle cut by every parent's.
QRect shownRect(QWidget *widget)
{
    QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    for (QWidget *parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget())
        shown &= QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    return shown;
}

// The enabled controls that the bar lies on.
QStringList controlsUnder(MessageBar *bar)
{
    QStringList covered;
    const QRect barRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    const QList<QWidget *> widgets = bar->parentWidget()->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget == bar || bar->isAncestorOf(widget) || !widget->isVisible() || !widget->isEnabled()
            || !isControl(widget))
            continue;
        if (shownRect(widget).intersects(barRect)) {
            covered.append(QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName() + u' '
                           + widget->property("text").toString() + u' ' + widget->toolTip());
        }
    }
    return covered;
}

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

// A fetch that waits a little, then fails or works as the next entry says.
QCoro::Task<void> scriptedFetch(QList<bool> *failures)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (failures->takeFirst())
        throw AppError(u"нет базы"_s);
}

// Keeps the text of every block it was asked to colour.
class RecordingHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
    QStringList highlighted;

protected:
    void highlightBlock(const QString &text) override { highlighted.append(text); }
};

QCoro::Task<void> chooseFileInto(QWidget *parent, QStringList *picked, bool *done)
{
    *picked = co_await FileOpenDialog::choose(parent, u"Выберите файл"_s, u"Таблицы (*.csv)"_s);
    *done = true;
}

// The window a keyboard's keys go to: an open pop-up, else a modal message, else the window
// with the focus (offscreen, the focus stays on a pop-up's window after it has closed).
QWindow *keyboardWindow()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->windowHandle();
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal->windowHandle();
    return QGuiApplication::focusWindow();
}

// Keys as a keyboard sends them: to the window that has the keyboard, which may be a pop-up.
void typeOnKeyboard(const QString &text)
{
    for (const QChar c : text) {
        QTest::keyClick(QGuiApplication::focusWindow(), c.toLatin1());
        QTest::qWait(10);
    }
}

} // namespace

Q_DECLARE_METATYPE(quillora::FirstLoad::AfterFailure)

class TestCommonWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // However the file dialog closes, the window that opened it has the keyboard again: it is
    // active, the control after the opener has the focus after a choice (the opener after a
    // cancel) and Tab goes on from there. A name typed and Enter used to leave the name's
    // completion list holding the keyboard for a dialog that was gone.
    void fileDialogHandsTheKeyboardBack_data()
    {
        // Steps: "type:<text>" on the keyboard, "enter", "escape" (to whatever has the
        // keyboard), "enter, refused" (Enter, then Enter on the message that refuses it), "open" (a click on "Открыть"), "still open" (the dialog is still shown).
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("chosen"); // the file chosen, relative to the folder
        QTest::newRow("name typed, Enter") << QStringList{u"type:firms.csv"_s, u"enter"_s} << u"firms.csv"_s;
        QTest::newRow("name typed, open button") << QStringList{u"type:firms.csv"_s, u"open"_s} << u"firms.csv"_s;
        // The first closes the completion list, the second the dialog.
        QTest::newRow("name typed, Escape twice")
            << QStringList{u"type:firms.csv"_s, u"escape"_s, u"escape"_s} << QString();
        QTest::newRow("Escape at once") << QStringList{u"escape"_s} << QString();
        // A name that does not exist is refused with a message; the dialog stays for another.
        QTest::newRow("missing name, Enter, then Escape")
            << QStringList{u"type:nothing.csv"_s, u"enter, refused"_s, u"still open"_s, u"escape"_s, u"escape"_s}
            << QString();
        QTest::newRow("missing name, Enter, then a name that exists")
            << QStringList{u"type:nothing.csv"_s, u"enter, refused"_s, u"still open"_s, u"clear"_s,
                           u"type:firms.csv"_s, u"enter"_s}
            << u"firms.csv"_s;
        // A folder's name and Enter open the folder; the dialog stays.
        QTest::newRow("folder name, Enter, then a file in it")
            << QStringList{u"type:sub"_s, u"enter"_s, u"still open"_s, u"type:inner.csv"_s, u"enter"_s}
            << u"sub/inner.csv"_s;
    }
    void fileDialogHandsTheKeyboardBack()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, chosen);
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(u"sub"_s));
        for (const QString &name : {u"firms.csv"_s, u"sub/inner.csv"_s}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("name\n");
        }

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        auto *pick = new QPushButton(u"Выбрать"_s, &window);
        auto *next = new QPushButton(u"Импортировать"_s, &window);
        layout->addWidget(before);
        layout->addWidget(pick);
        layout->addWidget(next);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList picked;
        bool done = false;
        connect(pick, &QPushButton::clicked, &window, [&] { chooseFileInto(&window, &picked, &done); });
        pick->setFocus();
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Space);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<QFileDialog *>()) != nullptr && dialog->isVisible());
        dialog->setDirectory(folder.path());
        QTRY_COMPARE(QGuiApplication::focusWindow(), dialog->windowHandle());
        for (const QString &step : steps) {
            if (step.startsWith(u"type:"_s)) {
                typeOnKeyboard(step.mid(5));
                QTest::qWait(200);
            } else if (step == u"enter"_s) {
                QTest::keyClick(keyboardWindow(), Qt::Key_Return);
                QTest::qWait(100);
            } else if (step == u"enter, refused"_s) {
                // The message runs its own loop inside the key press: answer it from a timer.
                bool refused = false;
                QTimer answer;
                connect(&answer, &QTimer::timeout, &window, [&] {
                    if (auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                        refused = true;
                        answer.stop();
                        QTest::keyClick(message->windowHandle(), Qt::Key_Return);
                    }
                });
                answer.start(50);
                QTest::keyClick(keyboardWindow(), Qt::Key_Return);
                QTRY_VERIFY(refused);
                QTest::qWait(100);
            } else if (step == u"escape"_s) {
                QTest::keyClick(keyboardWindow(), Qt::Key_Escape);
                QTest::qWait(100);
            } else if (step == u"open"_s) {
                QPushButton *open = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
                QVERIFY(open != nullptr);
                QTest::mouseClick(open, Qt::LeftButton);
            } else if (step == u"clear"_s) {
                auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
                QVERIFY(name != nullptr);
                name->clear();
            } else if (step == u"still open"_s) {
                QVERIFY(!done);
                QVERIFY(dialog->isVisible());
                // The name's completion list may open again over the folder: keys typed
                // there still reach the name. Offscreen there is no window manager to give
                // the dialog back its activation when a message over it closes; a desktop's does.
                if (QApplication::activePopupWidget() == nullptr) {
                    if (QGuiApplication::focusWindow() != dialog->windowHandle())
                        dialog->activateWindow();
                    QTRY_COMPARE(QGuiApplication::focusWindow(), dialog->windowHandle());
                }
            }
        }
        QTRY_VERIFY(done);
        QCOMPARE(picked, chosen.isEmpty() ? QStringList() : QStringList{folder.filePath(chosen)});
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        QTRY_COMPARE(QApplication::focusWidget(), chosen.isEmpty() ? pick : next);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chosen.isEmpty() ? static_cast<QWidget *>(next) : before);
        // The keys act in the window again: Space presses the focused button.
        int pressed = 0;
        connect(next, &QPushButton::clicked, &window, [&pressed] { ++pressed; });
        next->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Space);
        QCOMPARE(pressed, 1);
        flushDeletes();
    }

    // A drop-down shows its arrow, so that an empty one does not look like a text field.
    void comboBoxShowsItsArrow_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }
    void comboBoxShowsItsArrow()
    {
        QFETCH(bool, enabled);
        QComboBox box;
        box.setStyleSheet(Theme::styleSheet());
        box.setEnabled(enabled);
        box.resize(240, box.sizeHint().height());
        const QImage image = box.grab().toImage();
        // The drop-down strip inside the field's border.
        const QRect dropDown(image.width() - 24, 3, 20, image.height() - 6);
        int marked = 0;
        for (int y = dropDown.top(); y <= dropDown.bottom(); ++y) {
            for (int x = dropDown.left(); x <= dropDown.right(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.red() < 0xD0 && qAbs(colour.red() - colour.blue()) < 16)
                    ++marked;
            }
        }
        QVERIFY2(marked > 10, qPrintable(QString::number(marked)));
    }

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

    // On every screen the bar lies on room of its own: no enabled control under it, and it
    // stays inside the window.
    void messageBarCoversNoControl_data()
    {
        QTest::addColumn<int>("place");
        const QList<EveryScreen::Place> places = EveryScreen::places();
        for (int i = 0; i < places.size(); ++i)
            QTest::newRow(qPrintable(places.at(i).name)) << i;
    }

    void messageBarCoversNoControl()
    {
        QFETCH(int, place);
        SendFixture::resetAccount();
        const std::unique_ptr<QWidget> window = EveryScreen::open(EveryScreen::places().at(place));
        QVERIFY(window);
        const QString text = u"Ошибка генерации варианта: сервер ответил ошибкой, и текст этого сообщения"
                             u" достаточно длинный, чтобы занять две строки даже в широком окне приложения"_s;
        MessageBar *bar = MessageBar::show(window.get(), text, MessageBar::Kind::Error, 0);
        QCoreApplication::processEvents();
        QVERIFY(bar->isVisible());
        QVERIFY(window->rect().contains(bar->geometry()));
        const QStringList covered = controlsUnder(bar);
        QVERIFY2(covered.isEmpty(), qPrintable(covered.join(u'\n')));
        // When it goes, so does its room.
        const QRect before = bar->geometry();
        MessageBar::dismiss(window.get());
        QCoreApplication::processEvents();
        if (MessageBarStrip *strip = window->findChild<MessageBarStrip *>())
            QCOMPARE(strip->height(), 0);
        QCOMPARE(window->contentsMargins(), QMargins());
        QVERIFY(before.isValid());
    }

    // In the main window the bar lies between the page and the tabs; pushed screens that
    // hide the page get room at the window's bottom edge instead.
    void messageBarFollowsTheShownStrip()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *page = new QPushButton(u"page"_s);
        page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(page, 1);
        auto *strip = new MessageBarStrip;
        layout->addWidget(strip);
        auto *tabs = new QPushButton(u"tabs"_s);
        layout->addWidget(tabs);
        window.resize(600, 400);
        window.show();
        const QRect tabsBefore = tabs->geometry();
        MessageBar *bar = MessageBar::show(&window, u"text"_s, MessageBar::Kind::Plain, 0);
        QVERIFY(strip->height() > bar->height());
        QVERIFY(bar->geometry().top() >= page->geometry().bottom());
        QVERIFY(bar->geometry().bottom() < tabs->geometry().top());
        QCOMPARE(tabs->geometry(), tabsBefore);
        QVERIFY(controlsUnder(bar).isEmpty());

        strip->hide();
        QTRY_COMPARE(window.contentsMargins().bottom(), bar->height() + 24);
        QCOMPARE(strip->reserved(), 0);
        QVERIFY(controlsUnder(bar).isEmpty());
        strip->show();
        QTRY_COMPARE(window.contentsMargins(), QMargins());
        QVERIFY(controlsUnder(bar).isEmpty());
        bar->dismiss();
        QCOMPARE(strip->height(), 0);
        QCOMPARE(page->geometry().bottom() + 1, tabs->geometry().top());
    }

    // Work that outlasts a message keeps its busy indicator: a later message shows beside
    // it, and when that message goes the work's text comes back until the work ends.
    void messageBarKeepsRunningWorkInView()
    {
        QWidget window;
        window.resize(500, 300);
        window.show();
        const QString busyText = u"Синхронизация с сервером..."_s;
        MessageBar *bar = MessageBar::beginBusy(&window, busyText, 300000);
        auto *indicator = bar->findChild<QProgressBar *>();
        QVERIFY(indicator);
        QCOMPARE(bar->current().durationMs, 300000);
        QVERIFY(indicator->isVisible());

        MessageBar::show(&window, u"Группа \"Клиенты\" успешно создана"_s, MessageBar::Kind::Success, 150);
        QVERIFY(bar->isBusy());
        QVERIFY(indicator->isVisible());
        QTRY_COMPARE(bar->current().text, busyText);
        QVERIFY(bar->isShowing());
        QVERIFY(indicator->isVisible());
        MessageBar::dismiss(&window);
        QVERIFY(bar->isShowing());

        MessageBar::show(&window, u"Ошибка"_s, MessageBar::Kind::Error, 0);
        MessageBar::endBusy(&window, busyText);
        // The other message stays; only the indicator goes.
        QVERIFY(bar->isShowing());
        QCOMPARE(bar->current().text, u"Ошибка"_s);
        QVERIFY(!indicator->isVisible());

        MessageBar::beginBusy(&window, busyText, 300000);
        MessageBar::endBusy(&window, busyText);
        QVERIFY(!bar->isShowing());
        QVERIFY(!bar->isBusy());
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

    // A failed first load shows the error; a later load that works keeps it or shows the list,
    // by the screen's rule; one that fails changes nothing.
    void firstLoadThroughAFailure_data()
    {
        QTest::addColumn<FirstLoad::AfterFailure>("afterFailure");
        QTest::addColumn<bool>("failedAfterReload");
        QTest::newRow("error kept") << FirstLoad::AfterFailure::KeepError << true;
        QTest::newRow("list shown") << FirstLoad::AfterFailure::ShowList << false;
    }
    void firstLoadThroughAFailure()
    {
        QFETCH(FirstLoad::AfterFailure, afterFailure);
        QFETCH(bool, failedAfterReload);
        QObject screen;
        QList<bool> failures{true, true, false};
        int shows = 0;
        FirstLoad load(&screen, [&failures] { return scriptedFetch(&failures); }, [&shows] { ++shows; }, afterFailure);
        QVERIFY(!load.started() && load.isLoading());
        QCoro::Task<void> first = load.start();
        QVERIFY(load.started() && load.isLoading());
        QCOMPARE(shows, 1);
        QTRY_VERIFY(first.isReady());
        QVERIFY(!load.isLoading() && load.failed());
        QCOMPARE(shows, 2);

        QCoro::Task<void> failedReload = load.reload();
        QTRY_VERIFY(failedReload.isReady());
        QVERIFY(load.failed());
        QCOMPARE(shows, 2);
        QCoro::Task<void> reload = load.reload();
        QTRY_VERIFY(reload.isReady());
        QCOMPARE(load.failed(), failedAfterReload);
        QCOMPARE(shows, 3);
    }

    // The screen, and the load it holds, go while its first load runs: the load ends without
    // touching either.
    void firstLoadOfAScreenThatWent()
    {
        auto *screen = new QObject;
        QList<bool> failures{false};
        int shows = 0;
        auto load = std::make_unique<FirstLoad>(screen, [&failures] { return scriptedFetch(&failures); },
                                                [&shows] { ++shows; });
        QCoro::Task<void> first = load->start();
        delete screen;
        load.reset();
        QTRY_VERIFY(first.isReady());
        QVERIFY(failures.isEmpty());
        QCOMPARE(shows, 1);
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
        // The document shows them with the next frame.
        QTRY_COMPARE(view.toPlainText(), QGuiApplication::clipboard()->text());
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
        QTRY_COMPARE(view.toPlainText(), view.lines().join(u'\n'));
        QCOMPARE(view.document()->blockCount(), 4);
    }

    // A job that logs a line per item: every line is kept and shown, and the document takes
    // them in a handful of batches, not one layout per line. Lines cleared before their frame
    // never show up.
    void logViewBatchesABurstPerFrame_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("a thousand") << 1000;
        QTest::newRow("a hundred thousand") << 100000;
    }
    void logViewBatchesABurstPerFrame()
    {
        QFETCH(int, count);
        LogView view;
        view.resize(300, 200);
        view.show();
        int documentChanges = 0;
        connect(&view, &QPlainTextEdit::textChanged, &view, [&documentChanges] { ++documentChanges; });
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            expected.append(u"⛔ Пропущен [Отписка] client%1@example.test"_s.arg(i));
            view.appendLine(expected.last());
        }
        QCOMPARE(view.lines(), expected);
        QCOMPARE(documentChanges, 0);
        // A frame hands the document only what fits in its budget: a huge burst is spread over
        // several frames instead of holding the window's thread in one.
        QTRY_VERIFY(documentChanges >= 1);
        if (count > 10000)
            QVERIFY2(view.document()->blockCount() < count, qPrintable(QString::number(view.document()->blockCount())));
        QTRY_COMPARE_WITH_TIMEOUT(view.toPlainText(), expected.join(u'\n'), 30000);
        QCOMPARE(view.document()->blockCount(), count);
        if (count == 1)
            QCOMPARE(documentChanges, 1);
        else
            QVERIFY2(documentChanges <= count / 256 + 1, qPrintable(QString::number(documentChanges)));

        view.appendLine(u"после очистки не видна"_s);
        view.clearLines();
        view.appendLine(u"новая"_s);
        QTRY_COMPARE(view.toPlainText(), u"новая"_s);
        QTest::qWait(40);
        QCOMPARE(view.toPlainText(), u"новая"_s);
        QCOMPARE(view.lines(), QStringList{u"новая"_s});
    }

    // A screen that colours words in its log pays for the lines it adds, not for the whole log
    // again: however long the log already is, a batch has its own lines highlighted (and the
    // line it is joined to), no earlier one.
    void logViewHighlightsOnlyTheLinesItAdds()
    {
        LogView view;
        view.resize(300, 200);
        view.show();
        auto *highlighter = new RecordingHighlighter(view.document());
        QStringList earlier;
        for (int i = 0; i < 5000; ++i)
            earlier.append(u"⛔ Пропущен [Отписка] client%1@example.test"_s.arg(i));
        view.setLines(earlier);
        QTRY_VERIFY(highlighter->highlighted.size() >= earlier.size());
        QTest::qWait(40);
        highlighter->highlighted.clear();

        QStringList added;
        for (int i = 0; i < 300; ++i)
            added.append(u"✓ Отправлено на new%1@example.test"_s.arg(i));
        view.appendLines(added);
        QTRY_COMPARE(view.document()->blockCount(), int(earlier.size() + added.size()));
        QTest::qWait(40);
        QStringList others = highlighter->highlighted;
        for (const QString &line : std::as_const(added)) {
            QVERIFY2(others.contains(line), qPrintable(line));
            others.removeAll(line);
        }
        others.removeAll(earlier.last());
        QVERIFY2(others.isEmpty(), qPrintable(QString::number(others.size()) + u" earlier lines highlighted again"_s));
    }

    // Asked for on every item of a run, the update runs at most once per frame, and the last
    // request is never lost.
    void frameCoalescerBoundsTheRate()
    {
        QObject owner;
        int runs = 0;
        int seenAtRun = -1;
        int requested = 0;
        FrameCoalescer coalescer([&] { ++runs; seenAtRun = requested; }, &owner);
        for (requested = 1; requested <= 5000; ++requested)
            coalescer.request();
        --requested;
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QCOMPARE(seenAtRun, 5000);

        // Requests spread over 200 ms: about one run per 16 ms frame, not one per request.
        QElapsedTimer clock;
        clock.start();
        runs = 0;
        int asked = 0;
        while (clock.elapsed() < 200) {
            ++requested;
            ++asked;
            coalescer.request();
            QTest::qWait(1);
        }
        QTRY_VERIFY(!coalescer.isPending());
        QCOMPARE(seenAtRun, requested);
        QVERIFY2(runs <= 200 / 16 + 2, qPrintable(QString::number(runs)));
        QVERIFY2(runs >= 2, qPrintable(QString::number(runs)));
        QVERIFY(asked > runs);

        // flush() runs a pending update now; cancel() drops it.
        coalescer.request();
        coalescer.flush();
        QVERIFY(!coalescer.isPending());
        const int afterFlush = runs;
        coalescer.request();
        coalescer.cancel();
        QTest::qWait(40);
        QCOMPARE(runs, afterFlush);
    }

    // The sending screens' log: a burst of lines goes in at the top in one insertion, newest
    // first, and reading it shows the lines still waiting for their frame.
    void sendLogPanelInsertsABurstAtOnce()
    {
        SendLogPanel panel;
        panel.resize(400, 300);
        panel.show();
        int insertions = 0;
        connect(panel.view()->model(), &QAbstractItemModel::rowsInserted, &panel, [&insertions] { ++insertions; });
        QStringList newestFirst;
        for (int i = 0; i < 20000; ++i) {
            const QString line = u"line %1"_s.arg(i);
            panel.appendLine(line);
            newestFirst.prepend(line);
        }
        QTRY_COMPARE(panel.view()->model()->rowCount(), 20000);
        QCOMPARE(insertions, 1);
        panel.appendLine(u"last"_s);
        newestFirst.prepend(u"last"_s);
        QCOMPARE(panel.shownLines(), newestFirst);
        panel.setLines({u"fresh"_s});
        QCOMPARE(panel.shownLines(), QStringList{u"fresh"_s});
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
