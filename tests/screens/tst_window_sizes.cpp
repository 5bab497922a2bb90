// Screens at the window sizes users have: the default 1200 × 800 and a small 1024 × 700.
// The main action and what it needs are in view without scrolling, and no card scrolls
// sideways.

#include "data/store/local_storage_service.h"
#include "models/email_template.h"
#include "platform/settings_store.h"
#include "screens/common/elided_label.h"
#include "screens/common/navigator.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/theme.h"
#include "screens/dashboard_page.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "states/send_screen_state.h"
#include "test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

using ScreenMaker = QWidget *(*)();

// The whole widget lies inside the window and nothing (a scroll area's edge) hides part of it.
QString hiddenPart(QWidget *widget, QWidget *window)
{
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!window->rect().contains(inWindow))
        return u"outside the window: %1,%2 %3×%4"_s.arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width()).arg(inWindow.height());
    const QRect shown = widget->visibleRegion().boundingRect();
    if (shown != widget->rect())
        return u"only %1 of %2 px high shown"_s.arg(shown.height()).arg(widget->height());
    return {};
}

} // namespace

class TestWindowSizes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::apply(*qApp); }

    // The send screens give their form the height it needs, so "Отправить" and the server
    // list are in view; the log waits until it has a line, then takes what is left and
    // still shows a few lines, "Отправить" staying in view.
    void sendScreensShowTheirForm_data()
    {
        QTest::addColumn<ScreenMaker>("make");
        QTest::addColumn<QSize>("size");
        const QList<std::pair<QString, ScreenMaker>> screens = {
            {u"Массовая рассылка"_s, &DashboardPage::makeMassSendScreen},
            {u"Рассылка с плейсхолдерами"_s, &DashboardPage::makePlaceholderSendScreen},
            {u"Отправка КП"_s, &DashboardPage::makeDeepSeekSendScreen}};
        for (const auto &[name, make] : screens) {
            for (const QSize size : {QSize(1200, 800), QSize(1024, 700)}) {
                const QString row = name + u" %1×%2"_s.arg(size.width()).arg(size.height());
                QTest::newRow(row.toUtf8().constData()) << make << size;
            }
        }
    }
    void sendScreensShowTheirForm()
    {
        QFETCH(ScreenMaker, make);
        QFETCH(QSize, size);
        Navigator navigator;
        navigator.resize(size);
        navigator.setRoot(new QWidget);
        navigator.show();
        QWidget *screen = make();
        navigator.push(screen);
        QPushButton *send = screen->findChild<QPushButton *>(u"sendButton"_s);
        QWidget *servers = screen->findChild<QWidget *>(u"serverList"_s);
        auto *log = screen->findChild<SendLogPanel *>();
        QVERIFY(send && servers && log);
        QTRY_VERIFY(send->isVisible());
        QTest::qWait(50);
        QCOMPARE(navigator.size(), size);
        QCOMPARE(hiddenPart(send, &navigator), QString());
        QCOMPARE(hiddenPart(servers, &navigator), QString());
        QVERIFY(!log->isVisible());

        // Once there is something to read, the log shows a few lines and "Отправить" stays.
        auto *state = screen->findChild<SendScreenState *>();
        QVERIFY(state);
        state->addLog(u"Начало рассылки..."_s);
        QTRY_VERIFY(log->isVisible());
        QTest::qWait(50);
        QCOMPARE(hiddenPart(log, &navigator), QString());
        QVERIFY2(log->height() >= 100, qPrintable(QString::number(log->height())));
        QCOMPARE(hiddenPart(send, &navigator), QString());
    }

    // "Массовая генерация": however long a template's name or text, the "Шаблоны КП" card
    // never scrolls sideways; the name is cut with its whole text in the tooltip and each
    // row's buttons stay in view at the card's right edge.
    void templateCardNeverScrollsSideways_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1200×800") << QSize(1200, 800);
        QTest::newRow("1024×700") << QSize(1024, 700);
    }
    void templateCardNeverScrollsSideways()
    {
        QFETCH(QSize, size);
        SettingsStore::setInt(u"user_id"_s, 700 + size.height());
        LocalStorageService &store = LocalStorageService::instance();
        TestSupport::await(store.init());
        const QString longName = u"Коммерческое предложение для оптовых покупателей цветов и растений"
                                 u" в Приволжском федеральном округе, весенний сезон 2026 года"_s;
        QList<EmailTemplate> templates = {
            {.name = longName, .subject = u"Тема"_s, .htmlContent = u"<p>Здравствуйте, {{name}}</p>"_s},
            {.name = u"Короткий"_s, .subject = u"Тема"_s, .htmlContent = u"<p>"_s + QString(120, u'x') + u"</p>"_s}};
        QList<qint64> ids;
        for (EmailTemplate &entry : templates)
            ids << TestSupport::await(store.insertEmailTemplate(entry));

        GroupKpGenerationScreen screen;
        QSignalSpy loaded(&screen, &GroupKpGenerationScreen::loaded);
        screen.resize(size);
        screen.show();
        QVERIFY(!loaded.isEmpty() || loaded.wait(5000));
        QTest::qWait(50);

        auto *scroll = screen.findChild<QScrollArea *>(u"templateScroll"_s);
        QVERIFY(scroll);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(),
                 qPrintable(u"%1 > %2"_s.arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
        for (const qint64 id : ids) {
            auto *view = screen.findChild<QToolButton *>(u"viewTemplate_%1"_s.arg(id));
            auto *edit = screen.findChild<QToolButton *>(u"editTemplate_%1"_s.arg(id));
            QVERIFY(view && edit);
            QCOMPARE(hiddenPart(view, &screen), QString());
            QCOMPARE(hiddenPart(edit, &screen), QString());
            // At the right edge: only the row's margin between the last button and the list's edge.
            const int editRight = edit->mapTo(scroll->viewport(), QPoint(edit->width(), 0)).x();
            QVERIFY2(scroll->viewport()->width() - editRight <= 20,
                     qPrintable(u"%1 of %2"_s.arg(editRight).arg(scroll->viewport()->width())));
            QVERIFY(view->mapTo(scroll->viewport(), QPoint(view->width(), 0)).x() <= edit->mapTo(scroll->viewport(), QPoint()).x());
        }
        auto *name = screen.findChild<ElidedLabel *>(u"templateName_%1"_s.arg(ids.first()));
        QVERIFY(name);
        QVERIFY(name->text().endsWith(u'…'));
        QCOMPARE(name->toolTip(), longName);
        QCOMPARE(name->accessibleName(), longName);
        auto *shortName = screen.findChild<ElidedLabel *>(u"templateName_%1"_s.arg(ids.last()));
        QCOMPARE(shortName->text(), u"Короткий"_s);
        QCOMPARE(shortName->toolTip(), QString());
        for (const qint64 id : ids)
            TestSupport::await(store.deleteEmailTemplate(id));
    }
};

QTEST_MAIN(TestWindowSizes)
#include "tst_window_sizes.moc"
