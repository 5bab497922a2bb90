// Renders the application's screens to PNG files for a look at them without a display:
// quillora_screenshots <output folder>. A development aid; scripts/screenshots runs it.
#include "data/email_group_dao.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "screens/app_window.h"
#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/dashboard_page.h"
#include "screens/email_groups/email_groups_screen.h"
#include "screens/email_groups/email_import_progress_dialog.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/main_screen_with_tray.h"
#include "screens/register_screen.h"
#include "screens/settings_screen.h"
#include "services/address_import_run.h"
#include "services/api_auth_service.h"
#include "services/restricted_account.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <memory>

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

void shoot(QWidget &window, const QString &name)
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

QCoro::Task<void> seedEmailGroups(bool &done)
{
    const EmailGroupDao dao;
    const QList<std::pair<QString, QString>> groups = {{u"Клиенты"_s, u"Постоянные покупатели"_s},
                                                       {u"Партнёры"_s, QString()}};
    int next = 0;
    for (const auto &[name, description] : groups) {
        EmailGroup group;
        group.name = name;
        if (!description.isEmpty())
            group.description = description;
        group.createdAt = Clock::timestamp();
        EmailGroup created = co_await dao.insertEmailGroup(group);
        QStringList emails;
        for (int i = 0; i < (next == 0 ? 12 : 3); ++i)
            emails.append(u"user%1@example.com"_s.arg(next * 100 + i));
        ++next;
        const auto run = std::make_shared<AddressImportRun>(emails, created);
        const std::function<bool()> onChange = [] { return true; };
        co_await AddressImportRun::run(run, dao, onChange);
    }
    done = true;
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

    // The e-mail groups page with groups, as the restricted account sees it, and an import.
    SettingsStore::setString(u"user_email"_s, u"owner@example.com"_s);
    SettingsStore::setString(RestrictedAccount::settingsKey(), u"owner@example.com"_s);
    bool seeded = false;
    seedEmailGroups(seeded);
    if (!QTest::qWaitFor([&] { return seeded; }, 10000))
        std::fprintf(stderr, "the e-mail groups were not stored\n");
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).pageName == u"EmailGroupsScreen"_s)
            main->selectTab(i);
    }
    settle(400);
    shoot(window, u"email_groups_list"_s);
    if (auto *groupsScreen = qobject_cast<EmailGroupsScreen *>(main->currentPage())) {
        auto *progress = new EmailImportProgressDialog(
            {u"new@example.com"_s, u"user0@example.com"_s, u"не-адрес"_s}, groupsScreen->groups().value(0), EmailGroupDao(),
            [](AddressImportResult) -> QCoro::Task<void> { return []() -> QCoro::Task<void> { co_return; }(); },
            groupsScreen);
        progress->show();
        if (!QTest::qWaitFor([&] { return progress->importRun().processed() == 3; }, 10000))
            std::fprintf(stderr, "the import did not finish\n");
        shoot(*progress, u"email_import_progress"_s);
        progress->hide();
        progress->deleteLater();
    }
    SettingsStore::remove(RestrictedAccount::settingsKey());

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
