/*
 * Tests the application window: where AppWindow places itself on a screen, MainScreen's tab strip
 * and how each tab's page is made and dropped, and the dashboard tiles that switch tabs or push
 * screens onto the Navigator. It also covers the tray shell's close and minimise behaviour, its
 * icon and menu, and the settings switch that stores the tray preference. Tests that need a
 * signed-in window build a SignedInWindow, which stores the tray setting first and only then shows
 * home. Before every test and row, init marks the tray as available and stores a token, so a row
 * that takes the tray away affects only itself.
 */
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "screens/app_window.h"
#include "screens/common/card.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/toggle_switch.h"
#include "screens/common/top_bar.h"
#include "screens/dashboard_page.h"
#include "screens/main_screen.h"
#include "screens/main_screen_with_tray.h"
#include "screens/settings_screen.h"
#include "screens/tray_preference.h"
#include "services/account/auth_service.h"
#include "data/store/local_storage_service.h"

#include "test_support.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

// Objects that were scheduled for deletion are destroyed here; the QPointer checks after each call
// depend on that.
void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Dashboard tiles are the QToolButtons whose dynamic property "tile" is true, matched on their
// exact text. Returns null when no tile matches.
QToolButton *tileNamed(QWidget *page, const QString &label)
{
    for (QToolButton *button : page->findChildren<QToolButton *>())
        if (button->property("tile").toBool() && button->text() == label)
            return button;
    return nullptr;
}

// Tray actions are matched on object name, not on their shown text. Returns null if no action has
// that name.
QAction *menuAction(MainScreenWithTray *shell, const QString &key)
{
    for (QAction *action : shell->trayMenu()->actions())
        if (action->objectName() == key)
            return action;
    return nullptr;
}

// A signed-in window with the tray shell, its setting stored beforehand.
struct SignedInWindow {
    // The order matters: the setting is stored before the window is shown, and showHome(true)
    // opens the signed-in home.
    explicit SignedInWindow(bool minimizeToTray)
    {
        TestSupport::await(LocalStorageService::instance().setMinimizeToTray(minimizeToTray));
        window.show();
        window.showHome(true);
        // Null if the top of the Navigator is not the tray shell.
        shell = qobject_cast<MainScreenWithTray *>(window.navigator()->top());
        // The shell reads its copy of the setting asynchronously.
        QTest::qWait(20);
    }
    AppWindow window;
    MainScreenWithTray *shell = nullptr;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, so a row that turns the tray off does not
    // leak into the next one.
    void init()
    {
        TrayPreference::setTrayAvailableForTesting(true);
        // A token is stored under AuthService::tokenEntry() for every test.
        TestSupport::await(CredentialStore::writeSecret(AuthService::tokenEntry(), u"tok"_s));
    }

    void windowPlacement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        // The window is centred in the available area: x = (1920 - 1200) / 2 = 360 and y = (1040 -
        // 800) / 2 = 120. On the second screen, x = 1920 + (1280 - 1200) / 2 = 1960 and y = (984 -
        // 800) / 2 = 92.
        QTest::newRow("large screen") << QRect(0, 0, 1920, 1040) << QRect(360, 120, 1200, 800);
        QTest::newRow("second screen to the right") << QRect(1920, 0, 1280, 984) << QRect(1960, 92, 1200, 800);
        // When the area is only 728 high, the height shrinks to 728 and y goes to the area's top,
        // while x stays centred: (1366 - 1200) / 2 = 83.
        QTest::newRow("laptop, too low") << QRect(0, 0, 1366, 728) << QRect(83, 0, 1200, 728);
        QTest::newRow("taskbar at the top") << QRect(0, 40, 1366, 728) << QRect(83, 40, 1200, 728);
        // When the area is smaller both ways, the window takes the whole area at its origin, and
        // the negative x is kept.
        QTest::newRow("smaller than the window") << QRect(-800, 0, 800, 600) << QRect(-800, 0, 800, 600);
    }

    void windowPlacement()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        // placement is a static function, so no window is needed for this check.
        QCOMPARE(AppWindow::placement(available, QSize(1200, 800)), placed);
    }

    void tabsAreInBarOrder()
    {
        const QStringList labels = {u"Панель"_s,  u"Кампании"_s,     u"КП"_s,      u"Массовая генерация"_s, u"Фирмы"_s,
                                    u"Email группы"_s, u"Шаблоны"_s, u"SMTP"_s, u"Отписки"_s};
        MainScreen screen;
        QCOMPARE(MainScreen::tabs().size(), labels.size());
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(screen.tabButton(i)->text(), labels.at(i));
            QVERIFY(!screen.tabButton(i)->icon().isNull());
        }
        // A new MainScreen starts on tab 0 with the dashboard page.
        QCOMPARE(screen.currentIndex(), 0);
        QVERIFY(qobject_cast<DashboardPage *>(screen.currentPage()) != nullptr);
        QVERIFY(screen.tabButton(0)->isChecked());
    }

    void choosingATabMakesItsPageAfresh()
    {
        MainScreen screen;
        screen.show();
        // Index 4 is "Фирмы" and index 6 is "Шаблоны", following the labels above.
        screen.tabButton(4)->click();
        QPointer<QWidget> firms = screen.currentPage();
        QCOMPARE(firms->objectName(), u"FirmsMainScreen"_s);
        screen.tabButton(6)->click();
        QCOMPARE(screen.currentPage()->objectName(), u"EmailTemplatesScreen"_s);
        QVERIFY(screen.tabButton(6)->isChecked());
        QVERIFY(!screen.tabButton(4)->isChecked());
        flushDeletes();
        // The page left behind is destroyed once the pending deletions have run.
        QVERIFY(firms.isNull());
        screen.tabButton(4)->click();
        QVERIFY(screen.currentPage() != nullptr);
        QCOMPARE(screen.currentPage()->objectName(), u"FirmsMainScreen"_s);
        // Only the current page is alive.
        flushDeletes();
        // Counts widgets by each tab's page object name; only the current tab's page may be found.
        int pages = 0;
        for (const MainScreen::Tab &tab : MainScreen::tabs())
            pages += screen.findChildren<QWidget *>(tab.pageName).size();
        QCOMPARE(pages, 1);
    }

    void aTabChosenWithoutAClickShowsItsPage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("setChecked") << u"setChecked"_s;
        QTest::newRow("toggle") << u"toggle"_s;
    }

    void aTabChosenWithoutAClickShowsItsPage()
    {
        // Assistive tools check a tab through its toggle action, which sends no click.
        QFETCH(QString, how);
        MainScreen screen;
        screen.show();
        // Index 7 is the SMTP tab.
        QToolButton *smtp = screen.tabButton(7);
        if (how == u"toggle")
            smtp->toggle();
        else
            smtp->setChecked(true);
        QCOMPARE(screen.currentIndex(), 7);
        QCOMPARE(screen.currentPage()->objectName(), u"SmtpServersScreen"_s);
        for (int i = 0; i < MainScreen::tabs().size(); ++i)
            QCOMPARE(screen.tabButton(i)->isChecked(), i == 7);
        screen.tabButton(1)->setChecked(true);
        QCOMPARE(screen.currentPage()->objectName(), u"CampaignsScreen"_s);
    }

    void messageBarLeavesTheTabsFree()
    {
        MainScreen screen;
        screen.resize(1000, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        MessageBar *bar = MessageBar::show(screen.currentPage(), u"Шаблон успешно создан"_s, MessageBar::Kind::Success);
        QVERIFY(bar->isVisible());
        for (int i = 0; i < MainScreen::tabs().size(); ++i) {
            QToolButton *tab = screen.tabButton(i);
            const QPoint centre = tab->mapTo(&screen, tab->rect().center());
            // Each tab's centre is hit-tested; getting the tab itself back shows the bar does not
            // cover it.
            QCOMPARE(screen.childAt(centre), tab);
        }
        QVERIFY(bar->geometry().bottom() < screen.tabButton(0)->mapTo(&screen, QPoint(0, 0)).y());
        // Still above them after the window changes size.
        screen.resize(800, 500);
        // The layout after a resize can settle on a later turn of the loop, so this check retries.
        QTRY_VERIFY(bar->geometry().bottom() < screen.tabButton(0)->mapTo(&screen, QPoint(0, 0)).y());
    }

    void choosingTheShownTabKeepsItsPage()
    {
        MainScreen screen;
        screen.show();
        screen.tabButton(6)->click();
        QPointer<QWidget> templates = screen.currentPage();
        // Clicking the tab that is already shown must neither recreate its page nor uncheck the
        // tab.
        screen.tabButton(6)->click();
        flushDeletes();
        QVERIFY(!templates.isNull());
        QCOMPARE(screen.currentPage(), templates.data());
        QVERIFY(screen.tabButton(6)->isChecked());
    }

    void dashboardButtonsLeadToTheirTab_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tab");
        QTest::newRow("Кампании") << u"Кампании"_s << 1;
        QTest::newRow("Email-группы") << u"Email-группы"_s << 5;
        QTest::newRow("Шаблоны") << u"Шаблоны"_s << 6;
        QTest::newRow("SMTP") << u"SMTP"_s << 7;
        QTest::newRow("Фирмы") << u"Фирмы"_s << 4;
        QTest::newRow("КП") << u"КП"_s << 2;
        // "SMTP" and "SMTP-сервера" both lead to tab 7.
        QTest::newRow("SMTP-сервера") << u"SMTP-сервера"_s << 7;
    }

    void dashboardButtonsLeadToTheirTab()
    {
        QFETCH(QString, label);
        QFETCH(int, tab);
        SignedInWindow signedIn(false);
        MainScreen *screen = signedIn.shell->mainScreen();
        QToolButton *button = tileNamed(screen->currentPage(), label);
        QVERIFY2(button != nullptr, qPrintable(label));
        button->click();
        QCOMPARE(screen->currentIndex(), tab);
        QCOMPARE(screen->currentPage()->objectName(), MainScreen::tabs().at(tab).pageName);
        // Switching tabs does not push onto the Navigator, so the depth stays 1.
        QCOMPARE(signedIn.window.navigator()->depth(), 1);
    }

    void dashboardButtonsPushTheirScreen_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("screen");
        QTest::newRow("Массовая рассылка") << u"Массовая рассылка"_s << u"MassSendScreen"_s;
        QTest::newRow("Рассылка с плейсхолдерами") << u"Рассылка с плейсхолдерами"_s << u"PlaceholderSendScreen"_s;
        QTest::newRow("Отправка уникальных КП") << u"Отправка уникальных КП"_s << u"DeepSeekSendScreen"_s;
        QTest::newRow("settings") << QString() << u"SettingsScreen"_s;
    }

    void dashboardButtonsPushTheirScreen()
    {
        QFETCH(QString, label);
        QFETCH(QString, screen);
        SignedInWindow signedIn(false);
        MainScreen *main = signedIn.shell->mainScreen();
        QPointer<QWidget> dashboard = main->currentPage();
        // An empty label stands for the settings button, which is found by object name instead of
        // by tile text.
        QToolButton *button = label.isEmpty() ? dashboard->findChild<QToolButton *>(u"settingsButton"_s)
                                              : tileNamed(dashboard, label);
        QVERIFY(button != nullptr);
        button->click();
        Navigator *navigator = signedIn.window.navigator();
        // The tile pushes a screen over the shell, so the depth becomes 2.
        QCOMPARE(navigator->depth(), 2);
        QCOMPARE(navigator->top()->objectName(), screen);
        // Back returns to the dashboard unchanged.
        TopBar *bar = navigator->top()->findChild<TopBar *>();
        QVERIFY(bar != nullptr && bar->isBackVisible());
        bar->backButton()->click();
        // The popped screen is destroyed before the depth is checked.
        flushDeletes();
        QCOMPARE(navigator->depth(), 1);
        // The same dashboard object must be back; a recreated page would be a different pointer.
        QCOMPARE(main->currentPage(), dashboard.data());
        QCOMPARE(main->currentIndex(), 0);
    }

    void dashboardLabelsWrapInANarrowWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1200 px") << 1200;
        QTest::newRow("900 px") << 900;
        QTest::newRow("700 px") << 700;
    }

    void dashboardLabelsWrapInANarrowWindow()
    {
        QFETCH(int, width);
        MainScreen screen;
        screen.resize(width, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // Gives the layout a moment to settle after the window is exposed.
        QTest::qWait(20);
        int tiles = 0;
        for (QToolButton *button : screen.currentPage()->findChildren<QToolButton *>()) {
            if (!button->property("tile").toBool())
                continue;
            ++tiles;
            auto *label = button->findChild<QLabel *>(u"tileLabel"_s);
            QVERIFY(label != nullptr);
            QCOMPARE(label->text(), button->text());
            // Every word fits the label's width and every wrapped line its height, inside the tile.
            const QFontMetrics metrics(label->font());
            for (const QString &word : label->text().split(u' '))
                QVERIFY2(metrics.horizontalAdvance(word) <= label->width(), qPrintable(word));
            // heightForWidth gives the height that every wrapped line needs at the label's current
            // width.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            QVERIFY(button->rect().contains(label->geometry()));
        }
        QCOMPARE(tiles, 10);
    }

    void helpCard()
    {
        // Built with two empty arguments, outside any window.
        DashboardPage page({}, {});
        QStringList titles;
        for (Card *card : page.findChildren<Card *>())
            titles.append(card->title());
        QCOMPARE(titles, (QStringList{u"Отправка НЕ уникальных КП"_s, u"Управление уникальными КП"_s,
                                      u"Информация о работе с системой:"_s}));
        const QString text = page.findChild<QLabel *>(u"helpText"_s)->text();
        // Paragraphs are separated by blank lines, so there must be six of them.
        QCOMPARE(text.split(u"\n\n"_s).size(), 6);
        QVERIFY(text.contains(u"Для окна \"Рассылка с плейсхолдерами\" для каждого получателя"_s));
    }

    void closeAndMinimiseFollowTheSetting_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("closeHides");
        // Close hides the window only when the setting is on and a tray exists; the last row has
        // the setting on but no tray.
        QTest::newRow("on") << true << true << true;
        QTest::newRow("off") << false << true << false;
        QTest::newRow("on without a tray") << true << false << false;
    }

    void closeAndMinimiseFollowTheSetting()
    {
        QFETCH(bool, setting);
        QFETCH(bool, trayAvailable);
        QFETCH(bool, closeHides);
        // This overrides the value that init set, for this row only.
        TrayPreference::setTrayAvailableForTesting(trayAvailable);
        SignedInWindow signedIn(setting);
        QSignalSpy closed(&signedIn.window, &AppWindow::closed);
        QCOMPARE(signedIn.shell->minimizeToTray(), setting);

        signedIn.window.showMinimized();
        QTest::qWait(30);
        // Minimising hides the window to the tray exactly when closing would.
        QCOMPARE(signedIn.window.isHidden(), closeHides);
        signedIn.shell->showWindow();
        QVERIFY(signedIn.window.isVisible());
        QVERIFY(!signedIn.window.isMinimized());

        // close() returns false when the close is ignored and the window only hides, and the
        // closed signal comes only on a real close.
        QCOMPARE(signedIn.window.close(), !closeHides);
        QCOMPARE(closed.size(), closeHides ? 0 : 1);
        QVERIFY(!signedIn.window.isVisible());
        // The rest applies only to a window that hides to the tray.
        if (!closeHides)
            return;
        // Left click on the icon, then "Показать", each bring the window back.
        Q_EMIT signedIn.shell->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(signedIn.window.isVisible());
        signedIn.window.close();
        QVERIFY(!signedIn.window.isVisible());
        // A right click (Context) must not show the window; only a left click (Trigger) does.
        Q_EMIT signedIn.shell->trayIcon()->activated(QSystemTrayIcon::Context);
        QVERIFY(!signedIn.window.isVisible());
        menuAction(signedIn.shell, u"show_window"_s)->trigger();
        QVERIFY(signedIn.window.isVisible());
        QCOMPARE(closed.size(), 0);
        // "Выход" ends the process, from a shown or a hidden window.
        signedIn.window.close();
        // "Выход" is triggered here while the window is hidden, and closed is emitted exactly
        // once.
        menuAction(signedIn.shell, u"exit_app"_s)->trigger();
        QCOMPARE(closed.size(), 1);
    }

    void trayIconAndMenu()
    {
        SignedInWindow signedIn(false);
        QSystemTrayIcon *icon = signedIn.shell->trayIcon();
        QCOMPARE(icon->toolTip(), u"Quillora"_s);
        QVERIFY(!icon->icon().isNull());
        QVERIFY(!icon->icon().pixmap(32, 32).isNull());
        QCOMPARE(icon->contextMenu(), signedIn.shell->trayMenu());
        QStringList items;
        for (QAction *action : signedIn.shell->trayMenu()->actions())
            items.append(action->isSeparator() ? u"-"_s : action->text());
        QCOMPARE(items, (QStringList{u"Показать"_s, u"-"_s, u"Выход"_s}));
        QVERIFY(!MainScreenWithTray::trayIconImage().pixmap(16, 16).isNull());
        // The drawn icon file itself: every size readable, transparent corners.
        QImageReader ico(u":/assets/tray_icon.ico"_s);
        QCOMPARE(ico.imageCount(), 5);
        QList<int> sizes;
        for (int i = 0; i < ico.imageCount(); ++i) {
            QVERIFY(ico.jumpToImage(i));
            const QImage image = ico.read();
            QVERIFY2(!image.isNull(), qPrintable(ico.errorString()));
            // The corner pixel is fully transparent, while the centre must be nearly opaque, with
            // alpha above 200.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QVERIFY(qAlpha(image.pixel(image.width() / 2, image.height() / 2)) > 200);
            sizes.append(image.width());
        }
        std::sort(sizes.begin(), sizes.end());
        // The sizes are sorted first, so the check does not depend on the order of images in the
        // file.
        QCOMPARE(sizes, (QList<int>{16, 24, 32, 48, 256}));
        QCOMPARE(QImage(u":/assets/tray_icon.png"_s).size(), QSize(256, 256));
    }

    void settingsToggleTakesEffectAtOnce()
    {
        SignedInWindow signedIn(false);
        QSignalSpy closed(&signedIn.window, &AppWindow::closed);
        auto *settings = new SettingsScreen;
        signedIn.window.navigator()->push(settings);
        // The screen loads the stored value asynchronously; the switch may be read only after
        // that.
        QTRY_VERIFY(!settings->isLoading());
        QVERIFY(!settings->traySwitch()->isChecked());

        QSignalSpy saved(settings, &SettingsScreen::saved);
        settings->traySwitch()->click();
        // Saving is asynchronous, so the test waits for the saved signal.
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(settings->traySwitch()->isChecked());
        // Reads the value back from storage, so what is checked is the stored setting and not just
        // the switch.
        QVERIFY(TestSupport::await(LocalStorageService::instance().getMinimizeToTray()));
        MessageBar *bar = MessageBar::find(&signedIn.window);
        QCOMPARE(bar->current().text, u"Приложение будет сворачиваться в трей"_s);
        QCOMPARE(bar->current().durationMs, 2000);
        QCOMPARE(bar->current().kind, MessageBar::Kind::Plain);
        QVERIFY(signedIn.shell->minimizeToTray());
        // With the new setting in force at once, close only hides the window and emits nothing.
        QVERIFY(!signedIn.window.close());
        QCOMPARE(closed.size(), 0);

        // The window is shown again before the setting is switched back, so the final close acts
        // on a visible window.
        signedIn.shell->showWindow();
        // Flipped without a click, as an assistive tool does.
        settings->traySwitch()->setChecked(false);
        QTRY_COMPARE(saved.size(), 2);
        QVERIFY(!settings->traySwitch()->isChecked());
        QCOMPARE(bar->current().text, u"Приложение будет закрываться при нажатии X"_s);
        QVERIFY(!signedIn.shell->minimizeToTray());
        // Now close really closes, and closed is emitted once.
        QVERIFY(signedIn.window.close());
        QCOMPARE(closed.size(), 1);
    }

    void settingsToggleThatCannotBeStoredSaysSo()
    {
        SignedInWindow signedIn(false);
        auto *settings = new SettingsScreen;
        signedIn.window.navigator()->push(settings);
        QTRY_VERIFY(!settings->isLoading());
        QSignalSpy saved(settings, &SettingsScreen::saved);
        {
            // The settings file cannot be written only while this object lives, within this block.
            TestSupport::UnwritableSettingsFile unwritable;
            settings->traySwitch()->click();
            MessageBar *bar = MessageBar::find(&signedIn.window);
            QTRY_VERIFY(bar && bar->current().text.startsWith(u"Ошибка при сохранении настроек: "_s));
            QCOMPARE(bar->current().kind, MessageBar::Kind::Error);
        }
        // A failed save must never emit saved.
        QCOMPARE(saved.size(), 0);
        // The switch goes back to the value that is really stored.
        QTRY_VERIFY(!settings->traySwitch()->isChecked());
        QVERIFY(!signedIn.shell->minimizeToTray());
        QVERIFY(!TestSupport::await(LocalStorageService::instance().getMinimizeToTray()));
    }

    void settingsScreenShowsTheStoredValue()
    {
        TestSupport::await(LocalStorageService::instance().setMinimizeToTray(true));
        SettingsScreen settings;
        settings.show();
        QTRY_VERIFY(!settings.isLoading());
        QVERIFY(settings.traySwitch()->isChecked());
        QVERIFY(settings.traySwitch()->isEnabled());
        // The note stays hidden because init marked the tray as available.
        QVERIFY(settings.findChild<QLabel *>(u"trayUnavailableNote"_s)->isHidden());
    }

    void settingsScreenWithoutATray()
    {
        TrayPreference::setTrayAvailableForTesting(false);
        SettingsScreen settings;
        settings.show();
        QTRY_VERIFY(!settings.isLoading());
        // Without a tray, the switch is disabled and the note explains why.
        QVERIFY(!settings.traySwitch()->isEnabled());
        QVERIFY(settings.findChild<QLabel *>(u"trayUnavailableNote"_s)->isVisible());
    }

    void signInScreenCloseEndsTheProcessEvenWithTheSettingOn()
    {
        TestSupport::await(LocalStorageService::instance().setMinimizeToTray(true));
        AppWindow window;
        window.show();
        // showHome(false) opens the sign-in screen, where the tray setting must not stop the
        // window from closing.
        window.showHome(false);
        QSignalSpy closed(&window, &AppWindow::closed);
        QVERIFY(window.close());
        QCOMPARE(closed.size(), 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
