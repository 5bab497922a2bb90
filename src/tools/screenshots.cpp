// Renders the application's screens to PNG files for a look at them without a display:
// quillora_screenshots <output folder>. A development aid; scripts/screenshots runs it.
#include "platform/settings_store.h"
#include "screens/app_window.h"
#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/dashboard_page.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/main_screen_with_tray.h"
#include "screens/register_screen.h"
#include "screens/settings_screen.h"
#include "screens/unsubscribe/unsubscribe_screen.h"
#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "services/api_auth_service.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

QString g_folder;
int g_failures = 0;

void settle(int ms = 150)
{
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

QCoro::Task<void> seedDoNotWriteLists(bool &done)
{
    const UnsubscribeDao unsubscribes;
    const QList<Unsubscribe> rows = {
        {std::nullopt, u"ivan.petrov@example.ru"_s, 12, u"2025-03-01T14:05:09.407"_s},
        {std::nullopt, u"info@romashka-shop.ru"_s, std::nullopt, u"2025-03-02T09:12:44.120"_s},
        {std::nullopt, u"old-mailbox@example.com"_s, -1, u"2025-03-03T11:00:00.000"_s},
        {std::nullopt, u"no-such-user@example.org"_s, -1, u"2025-03-04T16:30:12.000"_s},
    };
    for (const Unsubscribe &row : rows)
        co_await unsubscribes.insertUnsubscribe(row);
    EmailAddress blacklisted;
    blacklisted.email = u"complaints@example.net"_s;
    blacklisted.isBlacklisted = true;
    blacklisted.lastChecked = u"2025-03-05T10:00:00.000"_s;
    blacklisted.createdAt = u"2025-03-05T10:00:00.000"_s;
    co_await EmailGroupDao().insertEmailAddress(blacklisted);
    done = true;
}

void shoot(AppWindow &window, const QString &name)
{
    settle();
    const QString path = QDir(g_folder).filePath(name + u".png"_s);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillora_screenshots <output folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    Theme::apply(app);

    AppWindow window;
    window.show();
    window.showHome(false);
    shoot(window, u"login"_s);

    auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
    login->loginButton()->click();
    shoot(window, u"login_form_errors"_s);
    // Nothing listens on port 1: the sign-in fails at once with the connection error.
    SettingsStore::setString(ApiAuthService::baseUrlKey(), u"http://127.0.0.1:1/api"_s);
    login->emailField()->lineEdit()->setText(u"user@example.com"_s);
    login->passwordField()->lineEdit()->setText(u"secret1"_s);
    login->loginButton()->click();
    QTest::qWait(500);
    shoot(window, u"login_failed"_s);

    window.navigator()->push(new RegisterScreen);
    shoot(window, u"register"_s);
    window.navigator()->pop();

    window.showHome(true);
    auto *shell = qobject_cast<MainScreenWithTray *>(window.navigator()->top());
    MainScreen *main = shell->mainScreen();
    const QList<MainScreen::Tab> &tabs = MainScreen::tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        main->selectTab(i);
        shoot(window, u"tab_%1_%2"_s.arg(i).arg(tabs.at(i).pageName));
    }
    bool seeded = false;
    auto seeding = seedDoNotWriteLists(seeded);
    if (!QTest::qWaitFor([&] { return seeded; }, 10000))
        std::fprintf(stderr, "the example lists were not stored\n");
    main->selectTab(8);
    settle(400);
    if (auto *lists = qobject_cast<UnsubscribeScreen *>(main->currentPage())) {
        const QStringList names = {u"unsubscribes"_s, u"blacklist"_s, u"bad_emails"_s};
        for (int tab = 0; tab < names.size(); ++tab) {
            lists->tabs()->setCurrentIndex(tab);
            shoot(window, u"unsubscribe_"_s + names.at(tab));
        }
        lists->showAddToBadEmailsDialog();
        lists->showMassAddToBadEmailsDialog();
        lists->showServiceSettingsDialog();
        settle();
        // Dialogs are windows of their own, outside the main window's picture.
        for (QDialog *dialog : lists->findChildren<QDialog *>()) {
            const QString path = QDir(g_folder).filePath(u"unsubscribe_dialog_"_s + dialog->objectName() + u".png"_s);
            if (dialog->grab().save(path))
                std::printf("%s\n", qPrintable(path));
            else
                ++g_failures;
            dialog->reject();
        }
    }
    main->selectTab(0);
    MessageBar::show(&window, u"Пример сообщения: операция выполнена"_s, MessageBar::Kind::Success);
    shoot(window, u"dashboard_message_bar"_s);
    MessageBar::dismiss(&window);

    window.navigator()->push(new SettingsScreen);
    settle(400);
    shoot(window, u"settings"_s);
    window.navigator()->pop();

    const QList<QWidget *(*)()> pushed = {&DashboardPage::makeMassSendScreen, &DashboardPage::makePlaceholderSendScreen,
                                          &DashboardPage::makeDeepSeekSendScreen};
    for (auto make : pushed) {
        QWidget *screen = make();
        const QString name = u"pushed_"_s + screen->objectName();
        window.navigator()->push(screen);
        shoot(window, name);
        window.navigator()->pop();
    }
    return g_failures == 0 ? 0 : 1;
}
