// Screens at the window sizes users have: the default 1200 × 800 and a small 1024 × 700.
// The main action and what it needs are in view without scrolling, and no card scrolls
// sideways.

#include "screens/common/navigator.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/theme.h"
#include "screens/dashboard_page.h"
#include "states/send_screen_state.h"

#include <QApplication>
#include <QPushButton>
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
};

QTEST_MAIN(TestWindowSizes)
#include "tst_window_sizes.moc"
