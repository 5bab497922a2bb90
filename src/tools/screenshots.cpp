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
#include "screens/smtp/smtp_servers_screen.h"
#include "screens/templates/email_templates_screen.h"
#include "screens/tray_preference.h"
#include "screens/unsubscribe/unsubscribe_screen.h"
#include "data/email_group_dao.h"
#include "data/firm_dao.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "services/group_kp_generation_state.h"
#include "data/unsubscribe_dao.h"
#include "services/api_auth_service.h"
#include "services/local_storage_service.h"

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

// A firm group with three firms, one of them with a proposal, ticked on the group
// generation screen together with the first template.
QCoro::Task<void> seedFirmGroup(bool &done)
{
    try {
        FirmDao firms;
        const qint64 groupId = co_await firms.createGroup(FirmGroup{.name = u"Цветочные магазины"_s});
        const QList<QStringList> rows = {
            {u"ООО Ромашка"_s, u"info@romashka.example"_s, u"Казань"_s, u"+7 843 000-00-01"_s},
            {u"Флора Плюс"_s, u"sales@flora.example"_s, u"Самара"_s, u"+7 846 000-00-02"_s},
            {u"Букет и Ко"_s, u"hello@buket.example"_s, u"Уфа"_s, QString()}};
        for (int i = 0; i < rows.size(); ++i) {
            Firm firm;
            firm.name = rows[i][0];
            firm.email = rows[i][1];
            firm.city = rows[i][2];
            if (!rows[i][3].isEmpty())
                firm.phone = rows[i][3];
            firm.groupId = groupId;
            if (i == 0) {
                firm.commercialProposal = u"<html><body><h1>Предложение для ООО Ромашка</h1><p>Мы поможем вашему "
                                          u"магазину в Казани привлечь новых покупателей.</p><ul><li>Доставка</li>"
                                          u"<li>Оформление витрин</li></ul></body></html>"_s;
                firm.proposalGeneratedBy = u"AI Generated"_s;
                firm.updatedAt = u"2025-03-02T10:00:00.000"_s;
            }
            co_await firms.insertFirm(firm);
        }
        const QList<EmailTemplate> templates = LocalStorageService::instance().getAllEmailTemplates();
        SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(), {QString::number(groupId)});
        if (!templates.isEmpty() && templates.first().id)
            SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), *templates.first().id);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "could not seed the firm group: %s\n", error.what());
        ++g_failures;
    }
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

void shootDialog(QWidget *owner, const QString &name)
{
    settle();
    QDialog *shown = nullptr;
    for (QDialog *dialog : owner->findChildren<QDialog *>())
        if (dialog->isVisible())
            shown = dialog;
    const QString path = QDir(g_folder).filePath(name + u".png"_s);
    if (shown == nullptr || !shown->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
    shown->reject();
    settle();
}

// An account with two servers and two templates, so that the lists show their cards.
QCoro::Task<void> seedAccount(bool &done)
{
    try {
        SettingsStore::setInt(u"user_id"_s, 1);
        LocalStorageService &store = LocalStorageService::instance();
        co_await store.init();
        SmtpServer yandex;
        yandex.name = u"Яндекс"_s;
        yandex.host = u"smtp.yandex.ru"_s;
        yandex.port = 465;
        yandex.username = u"ivanov@yandex.ru"_s;
        yandex.password = u"app-password"_s;
        yandex.encryption = u"SSL"_s;
        yandex.fromEmail = u"ivanov@yandex.ru"_s;
        yandex.fromName = u"Иван Иванов"_s;
        co_await store.insertSmtpServer(yandex);
        SmtpServer office = yandex;
        office.id.reset();
        office.name = u"Офисный сервер"_s;
        office.host = u"mail.example.com"_s;
        office.port = 587;
        office.encryption = u"STARTTLS"_s;
        co_await store.insertSmtpServer(office);
        EmailTemplate offer;
        offer.name = u"Коммерческое предложение"_s;
        offer.subject = u"Предложение для {{name}}"_s;
        offer.htmlContent = u"<html><body><h1>Здравствуйте, {{name}}!</h1><p>Мы видим, что вы находитесь в городе "
                            u"{{city}}, и хотим предложить вам наши услуги.</p></body></html>"_s;
        offer.createdAt = u"2025-03-01T14:05:09.407215"_s;
        offer.updatedAt = u"2025-03-02T10:00:00.000000"_s;
        co_await store.insertEmailTemplate(offer);
        EmailTemplate shortOne;
        shortOne.name = u"Напоминание"_s;
        shortOne.subject = u"Напоминаем о встрече"_s;
        shortOne.htmlContent = u"<p>До встречи!</p>"_s;
        co_await store.insertEmailTemplate(shortOne);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "could not seed the account: %s\n", error.what());
        ++g_failures;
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

    bool seeded = false;
    QCoro::Task<void> seeding = seedAccount(seeded);
    while (!seeded)
        QTest::qWait(10);

    window.showHome(true);
    auto *shell = qobject_cast<MainScreenWithTray *>(window.navigator()->top());
    MainScreen *main = shell->mainScreen();
    const QList<MainScreen::Tab> &tabs = MainScreen::tabs();
    for (int i = 0; i < tabs.size(); ++i) {
        main->selectTab(i);
        shoot(window, u"tab_%1_%2"_s.arg(i).arg(tabs.at(i).pageName));
    }

    main->selectTab(7);
    if (auto *smtp = qobject_cast<SmtpServersScreen *>(main->currentPage())) {
        smtp->showAddEditDialog();
        shootDialog(smtp, u"smtp_add_dialog"_s);
        const QList<SmtpServer> servers = LocalStorageService::instance().getAllSmtpServers();
        if (!servers.isEmpty()) {
            smtp->showAddEditDialog(servers.first());
            shootDialog(smtp, u"smtp_edit_dialog"_s);
        }
    }
    main->selectTab(6);
    if (auto *templates = qobject_cast<EmailTemplatesScreen *>(main->currentPage())) {
        const QList<EmailTemplate> stored = LocalStorageService::instance().getAllEmailTemplates();
        templates->showAddTemplateDialog();
        shootDialog(templates, u"template_create_dialog"_s);
        if (!stored.isEmpty()) {
            templates->showEditTemplateDialog(stored.first());
            shootDialog(templates, u"template_edit_dialog"_s);
            templates->showTemplateDetails(stored.first());
            shootDialog(templates, u"template_details_dialog"_s);
            templates->confirmDeleteTemplate(stored.first());
            shootDialog(templates, u"template_delete_dialog"_s);
        }
    }

    bool listsSeeded = false;
    auto listsSeeding = seedDoNotWriteLists(listsSeeded);
    if (!QTest::qWaitFor([&] { return listsSeeded; }, 10000))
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
    bool firmsSeeded = false;
    auto firmSeeding = seedFirmGroup(firmsSeeded);
    if (!QTest::qWaitFor([&] { return firmsSeeded; }, 10000))
        std::fprintf(stderr, "the example firms were not stored\n");
    main->selectTab(3);
    settle(600);
    if (auto *groupGeneration = qobject_cast<GroupKpGenerationScreen *>(main->currentPage())) {
        GroupKpGenerationState *state = groupGeneration->state();
        state->highlightedFirmId.reset();
        state->notify();
        shoot(window, u"group_kp_generation"_s);
        if (!state->firms.isEmpty()) {
            const Firm firm = state->firms.first();
            groupGeneration->showKpDialog(firm);
            shootDialog(groupGeneration, u"group_kp_proposal_dialog"_s);
            groupGeneration->showHtmlTextEditor(firm, firm.commercialProposal.value_or(QString()), std::nullopt);
            shootDialog(groupGeneration, u"group_kp_text_editor"_s);
            state->isGenerating = true;
            state->currentFirm = state->firms.at(1);
            state->generationStartTime = QDateTime(QDate(2025, 3, 5), QTime(9, 7, 2));
            state->averageGenerationSeconds = 12;
            state->currentFirmProgress = 0.4;
            state->notify();
            shoot(window, u"group_kp_generation_running"_s);
            state->isGenerating = false;
            state->currentFirm.reset();
            state->notify();
        }
    }

    main->selectTab(0);
    MessageBar::show(&window, u"Пример сообщения: операция выполнена"_s, MessageBar::Kind::Success);
    shoot(window, u"dashboard_message_bar"_s);
    MessageBar::dismiss(&window);

    // The offscreen platform has no tray: show the screen as it looks without one, and with one.
    window.navigator()->push(new SettingsScreen);
    settle(400);
    shoot(window, u"settings_without_tray"_s);
    window.navigator()->pop();
    TrayPreference::setTrayAvailableForTesting(true);
    window.navigator()->push(new SettingsScreen);
    settle(400);
    shoot(window, u"settings"_s);
    window.navigator()->pop();
    TrayPreference::setTrayAvailableForTesting(std::nullopt);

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
