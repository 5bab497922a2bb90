// Renders the application's screens to PNG files for a look at them without a display:
// quillora_screenshots <output folder>. A development aid; scripts/screenshots runs it.
#include "data/firm_dao.h"
#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "screens/app_window.h"
#include "screens/campaigns/campaign_detail_screen.h"
#include "screens/campaigns/campaign_sending_dialog.h"
#include "screens/campaigns/campaigns_screen.h"
#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/dashboard_page.h"
#include "screens/firms/firm_file_dialog.h"
#include "screens/firms/firms_main_screen.h"
#include "screens/firms/grouped_import_screen.h"
#include "screens/firms/groups_screen.h"
#include "screens/firms/simplified_import_screen.h"
#include "screens/email_groups/email_groups_screen.h"
#include "screens/email_groups/email_import_progress_dialog.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/main_screen_with_tray.h"
#include "screens/proposals/deep_seek_send_screen.h"
#include "screens/proposals/llm_settings_screen.h"
#include "screens/proposals/proposals_screen.h"
#include "screens/register_screen.h"
#include "screens/sends/mass_send_screen.h"
#include "screens/sends/placeholder_send_screen.h"
#include "screens/settings_screen.h"
#include "screens/smtp/smtp_servers_screen.h"
#include "screens/templates/email_templates_screen.h"
#include "screens/tray_preference.h"
#include "screens/unsubscribe/unsubscribe_screen.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "states/group_kp_generation_state.h"
#include "services/imports/address_import_run.h"
#include "services/account/api_auth_service.h"
#include "services/model/llm_prompts.h"
#include "services/model/llm_service.h"
#include "services/campaigns/campaign_sender.h"
#include "states/deep_seek_send_state.h"
#include "data/store/local_storage_service.h"
#include "states/mass_send_state.h"
#include "states/placeholder_send_state.h"
#include "services/account/restricted_account.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

// Renders the application's screens, pushed screens, dialogs and popups to PNG files in the folder
// given as the only argument. main builds one AppWindow and walks it in a fixed order: login and
// registration first, then the seed coroutines fill local storage and settings before each screen
// that shows that data, so later steps can rely on earlier data. Every picture goes through shoot,
// shootDialog or shootWidget, which settle the event loop, grab the widget into g_folder and print
// the path. Any failed save or seed increments g_failures, and that counter alone decides whether
// main exits with 1.
QString g_folder;
// Counts failed pictures and failed seeds; the run keeps going after each one, so one bad step
// still leaves the other pictures on disk, and main returns 1 only if this is non-zero.
int g_failures = 0;

// Waits ms milliseconds with the event loop running, then delivers deferred deletions so widgets
// closed with deleteLater are gone, then runs one more round of events. The default 150 ms suits a
// plain redraw; callers pass longer waits after loads, popups or sends.
void settle(int ms = 150)
{
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Stores four unsubscribe rows and one blacklisted address, so the unsubscribe screen has
// something to show. It has no try block, so an insert that throws ends the coroutine before done
// is set, and main only reports that its wait ran out.
QCoro::Task<void> seedDoNotWriteLists(bool &done)
{
    const UnsubscribeDao unsubscribes;
    // The first member is empty on every row; the third member is a number on one row, empty on
    // one and -1 on two, so rows of each form are present.
    const QList<Unsubscribe> rows = {
        {std::nullopt, u"ivan.petrov@example.ru"_s, 12, u"2025-03-01T14:05:09.407"_s},
        {std::nullopt, u"info@romashka-shop.ru"_s, std::nullopt, u"2025-03-02T09:12:44.120"_s},
        {std::nullopt, u"old-mailbox@example.com"_s, -1, u"2025-03-03T11:00:00.000"_s},
        {std::nullopt, u"no-such-user@example.org"_s, -1, u"2025-03-04T16:30:12.000"_s},
    };
    // Each insert is awaited before the next starts, so the rows are stored in list order.
    for (const Unsubscribe &row : rows)
        co_await unsubscribes.insertUnsubscribe(row);
    // The blacklisted entry goes in through EmailGroupDao as an address flagged isBlacklisted, not
    // through the unsubscribe table.
    EmailAddress blacklisted;
    blacklisted.email = u"complaints@example.net"_s;
    blacklisted.isBlacklisted = true;
    blacklisted.lastChecked = u"2025-03-05T10:00:00.000"_s;
    blacklisted.createdAt = u"2025-03-05T10:00:00.000"_s;
    co_await EmailGroupDao().insertEmailAddress(blacklisted);
    // Set only after every insert has finished; main polls this flag.
    done = true;
}

// A firm group with three firms, one of them with a proposal, ticked on the group
// generation screen together with the first template.
QCoro::Task<void> seedFirmGroup(bool &done)
{
    // A std::exception from any step is printed and counted, and done is still set after the
    // catch, so main does not wait out its ten seconds.
    try {
        FirmDao firms;
        // The new group's id is put on every firm below.
        const qint64 groupId = co_await firms.createGroup(FirmGroup{.name = u"Цветочные магазины"_s});
        const QList<QStringList> rows = {
            {u"ООО Ромашка"_s, u"info@romashka.example"_s, u"Казань"_s, u"+7 843 000-00-01"_s},
            {u"Флора Плюс"_s, u"sales@flora.example"_s, u"Самара"_s, u"+7 846 000-00-02"_s},
            {u"Букет и Ко"_s, u"hello@buket.example"_s, u"Уфа"_s, QString()}};
        // Each row holds name, email, city and phone; the third row's phone is empty, so that firm
        // gets no phone at all instead of an empty one.
        for (int i = 0; i < rows.size(); ++i) {
            Firm firm;
            firm.name = rows[i][0];
            firm.email = rows[i][1];
            firm.city = rows[i][2];
            if (!rows[i][3].isEmpty())
                firm.phone = rows[i][3];
            firm.groupId = groupId;
            // Only the first firm gets a proposal, so the screen shows one firm with a proposal
            // and two without.
            if (i == 0) {
                firm.commercialProposal = u"<html><body><h1>Предложение для ООО Ромашка</h1><p>Мы поможем вашему "
                                          u"магазину в Казани привлечь новых покупателей.</p><ul><li>Доставка</li>"
                                          u"<li>Оформление витрин</li></ul></body></html>"_s;
                firm.proposalGeneratedBy = u"AI Generated"_s;
                firm.updatedAt = u"2025-03-02T10:00:00.000"_s;
            }
            co_await firms.insertFirm(firm);
        }
        // Reads the templates that seedAccount stored earlier in main, then writes the settings
        // keys of GroupKpGenerationState, so the group screen opens with this group ticked. The
        // template key is written only when a first template exists and has an id.
        const QList<EmailTemplate> templates = LocalStorageService::instance().getAllEmailTemplates();
        // The id is stored as text, in a list of one.
        SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(), {QString::number(groupId)});
        if (!templates.isEmpty() && templates.first().id)
            SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), *templates.first().id);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "could not seed the firm group: %s\n", error.what());
        ++g_failures;
    }
    done = true;
}

// Settles, grabs the widget with its children into <g_folder>/<name>.png and prints the path. A
// dialog is a window of its own and is not in this picture; shootDialog handles those.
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

// Creates two e-mail groups and imports addresses into each, so the groups page has counts to
// show. The description is set only when it is not empty.
QCoro::Task<void> seedEmailGroups(bool &done)
{
    const EmailGroupDao dao;
    const QList<std::pair<QString, QString>> groups = {{u"Клиенты"_s, u"Постоянные покупатели"_s},
                                                       {u"Партнёры"_s, QString()}};
    // Number of groups done so far; it picks how many addresses a group gets and their numbering.
    int next = 0;
    for (const auto &[name, description] : groups) {
        EmailGroup group;
        group.name = name;
        if (!description.isEmpty())
            group.description = description;
        group.createdAt = Clock::timestamp();
        // The stored group comes back with its id and is handed to the import, so the addresses
        // land in it.
        EmailGroup created = co_await dao.insertEmailGroup(group);
        QStringList emails;
        // The first group gets 12 addresses, user0 to user11; the second gets 3, numbered from
        // 100: with next 1 and i 2 the address is user102.
        for (int i = 0; i < (next == 0 ? 12 : 3); ++i)
            emails.append(u"user%1@example.com"_s.arg(next * 100 + i));
        ++next;
        const auto run = std::make_shared<AddressImportRun>(emails, created);
        // A callback that always returns true, passed to the import run.
        const std::function<bool()> onChange = [] { return true; };
        co_await AddressImportRun::run(run, dao, onChange);
    }
    done = true;
}

// Shoots the dialog open under owner and then closes it. Of the QDialog children that are visible,
// the last one findChildren returns is taken. If none is visible or saving fails, the failure is
// counted and nothing is closed.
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
    // Rejecting closes the dialog, so the next shootDialog on the same owner does not find it
    // again; the settle after it lets the close go through.
    shown->reject();
    settle();
}

// An account with two servers and two templates, so that the lists show their cards.
QCoro::Task<void> seedAccount(bool &done)
{
    try {
        // The user id goes into settings before the store is initialised and before anything is
        // inserted.
        SettingsStore::setInt(u"user_id"_s, 1);
        LocalStorageService &store = LocalStorageService::instance();
        // Awaited before any insert.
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
        // The copy keeps the credentials and sender of the first server. Its id is cleared so the
        // insert adds a new row instead of reusing the first id.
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

        // Nothing listens on port 1: a run shown here fails every message at once.
        SmtpServer local = yandex;
        local.id.reset();
        local.name = u"Локальный сервер"_s;
        local.host = u"127.0.0.1"_s;
        local.port = 1;
        local.encryption = u"none"_s;
        // The returned id is kept; the running campaign below is sent through this server.
        const qint64 localId = co_await store.insertSmtpServer(local);
        EmailGroup clients;
        clients.name = u"Подписчики"_s;
        const EmailGroupDao groups;
        // The new group's id, or 0 if the stored group comes back without one.
        const qint64 groupId = (co_await groups.insertEmailGroup(clients)).id.value_or(0);
        // The import is an asynchronous sequence: stepping the iterator to its end, awaiting each
        // step, carries out the whole import, and the items it yields are not used.
        auto import = groups.importEmailsToGroup(
            {u"info@alpha.example"_s, u"sales@beta.example"_s, u"office@gamma.example"_s}, groupId);
        auto it = co_await import.begin();
        while (it != import.end())
            co_await ++it;
        Campaign waiting;
        waiting.name = u"Весенняя рассылка"_s;
        // offer.id and yandex.id are dereferenced here, so the inserts above must have filled in
        // the ids of the objects passed to them.
        waiting.templateId = *offer.id;
        waiting.smtpServerId = *yandex.id;
        waiting.emailGroupId = groupId;
        waiting.status = u"waiting"_s;
        // Three, the number of addresses imported into the group.
        waiting.totalEmails = 3;
        waiting.sendInterval = 10;
        waiting.createdAt = u"2025-03-01T14:05:09.407"_s;
        co_await store.insertCampaign(waiting);
        // A copy of the waiting campaign with its id cleared, so it is stored as a new row. It is
        // sent through the closed local server and already has one sent and one failed.
        Campaign running = waiting;
        running.id.reset();
        running.name = u"Напоминание клиентам"_s;
        running.templateId = *shortOne.id;
        running.smtpServerId = localId;
        running.status = u"in_progress"_s;
        running.sendInterval = 1;
        running.sentCount = 1;
        running.failedCount = 1;
        running.startedAt = u"2025-03-02T09:00:00.000"_s;
        running.updatedAt = u"2025-03-02T09:00:12.318"_s;
        co_await store.insertCampaign(running);
        // Inside this try block the Campaign named done hides the bool parameter; the done = true
        // at the end is outside the block, so it still sets the flag.
        Campaign done = waiting;
        done.id.reset();
        done.name = u"Осенняя акция"_s;
        // The completed campaign has no e-mail group.
        done.emailGroupId.reset();
        done.status = u"completed"_s;
        done.totalEmails = 3;
        done.sentCount = 3;
        done.startedAt = u"2025-02-10T10:00:00.000"_s;
        done.completedAt = u"2025-02-10T10:00:31.004"_s;
        co_await store.insertCampaign(done);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "could not seed the account: %s\n", error.what());
        ++g_failures;
    }
    done = true;
}

// Three firms of one group with a generated, a typed and no proposal, for the proposals page.
QCoro::Task<void> seedProposalFirms(bool &done)
{
    // Adds one group and three firms: one with a proposal wrapped in the LLMPrompts document head
    // and tail, one with typed text, one with none. main later takes the last three firms of the
    // store as these three.
    try {
        LocalStorageService &store = LocalStorageService::instance();
        FirmGroup flowers;
        flowers.name = u"Цветочные магазины"_s;
        // This FirmDao is a temporary, while the firms go in through the store instance.
        const qint64 groupId = co_await FirmDao().createGroup(flowers);
        Firm romashka;
        romashka.name = u"ООО Ромашка"_s;
        romashka.email = u"info@romashka.example"_s;
        romashka.phone = u"+7 843 000-00-00"_s;
        romashka.city = u"Казань"_s;
        romashka.rubrics = u"Цветы оптом"_s;
        romashka.groupId = groupId;
        // The proposal is the document head, an HTML body with a list and a link, then the
        // document tail, joined in that order.
        romashka.commercialProposal =
            LLMPrompts::proposalDocumentHead()
            + u"<h2>Наши предложения</h2>\n<p>Мы поможем вашему магазину привлечь новых покупателей.</p>\n"
              u"<ul><li>Сайт под ключ за две недели</li><li>Продвижение в поиске: "
              u"<a href=\"https://example.ru\">example.ru</a></li></ul>"_s
            + LLMPrompts::proposalDocumentTail();
        romashka.proposalGeneratedBy = u"DeepSeek AI"_s;
        co_await store.insertFirm(romashka);
        Firm liliya;
        liliya.name = u"ИП Лилия"_s;
        liliya.email = u"liliya@example.ru"_s;
        liliya.address = u"ул. Баумана, 5"_s;
        liliya.groupId = groupId;
        liliya.commercialProposal = u"Предложение, набранное вручную."_s;
        liliya.proposalGeneratedBy = u"Ручной ввод"_s;
        co_await store.insertFirm(liliya);
        Firm roza;
        roza.name = u"Салон Роза"_s;
        roza.email = u"roza@example.ru"_s;
        roza.description = u"Букеты и доставка"_s;
        roza.groupId = groupId;
        co_await store.insertFirm(roza);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "could not seed the proposal firms: %s\n", error.what());
        ++g_failures;
    }
    done = true;
}

// Wraps a ready list in a task, to match the picker type that FirmFileDialog::setPickerForTesting
// takes. The list is taken by value, so it lives in the coroutine frame.
QCoro::Task<QStringList> givePaths(QStringList paths) { co_return paths; }

// A few groups and firms, and firm list files to import, for the firm screens.
QStringList seedFirms()
{
    // Runs without awaiting: groups are created by tasks that are not awaited, firms go into
    // memory and are saved once, and three files are written under <g_folder>/input. It returns
    // the paths of those files for the file picker.
    FirmDao dao;
    const QStringList names = {u"Пекарни_Екатеринбург"_s, u"Кафе Москва"_s, u"Пустая группа"_s};
    for (const QString &name : names) {
        FirmGroup group;
        group.name = name;
        // The returned task is not awaited; the short settle lets the event loop run between the
        // three creations.
        dao.createGroup(group);
        settle(50);
    }
    // Lists every group the store holds, including ones seeded earlier in main.
    const QList<FirmGroup> groups = LocalStorageService::instance().getAllFirmGroups();
    // Twelve firms alternate between the first two groups the store returns, for example i 5 goes
    // to groups[1]. No firm is made if fewer than two groups exist.
    for (int i = 0; i < 12 && groups.size() >= 2; ++i) {
        Firm firm;
        firm.name = u"Фирма %1"_s.arg(i + 1);
        firm.email = u"firm%1@example.com"_s.arg(i + 1);
        firm.groupId = groups[i % 2].id;
        LocalStorageService::instance().insertFirmInMemory(firm);
    }
    // One save after the in-memory inserts writes all twelve firms.
    LocalStorageService::instance().saveAllData();
    settle(100);
    QStringList paths;
    const QString folder = QDir(g_folder).filePath(u"input"_s);
    QDir().mkpath(folder);
    // One CSV is named like a created group, one name has a dot in it, and the .xls holds plain
    // text, not a workbook.
    const QList<std::pair<QString, QByteArray>> files = {
        {u"Пекарни_Екатеринбург.csv"_s, "Name,Email\nХлеб,bread@example.com\nБулка,bun@example.com\nfirm1,firm1@example.com\n"},
        {u"Рестораны.Москва.csv"_s, "Name,Email\nРесторан,rest@example.com\n"},
        {u"Старая выгрузка.xls"_s, "not a workbook"}};
    for (const auto &[name, content] : files) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        // The path is added even if the file could not be opened.
        paths.append(file.fileName());
    }
    return paths;
}

// Stores two presets and leaves the first default as the current config. Each saveConfig comes
// before its addCurrentConfigToSaved, since that call stores the current config under the given
// name; the last saveConfig puts the first default back as current.
QCoro::Task<void> seedModelPresets(bool &done)
{
    try {
        co_await LLMService::saveConfig(LLMConfig::deepseekDefault());
        co_await LLMService::addCurrentConfigToSaved(u"DeepSeek рабочий"_s);
        LLMConfig local = LLMConfig::lmstudioDefault();
        co_await LLMService::saveConfig(local);
        co_await LLMService::addCurrentConfigToSaved(u"LM Studio Qwen"_s);
        co_await LLMService::saveConfig(LLMConfig::deepseekDefault());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "could not seed the model presets: %s\n", error.what());
        ++g_failures;
    }
    done = true;
}

// Like shoot, but takes a pointer, for popups and inner widgets; a null pointer counts as a
// failure.
void shootWidget(QWidget *widget, const QString &name)
{
    settle();
    const QString path = QDir(g_folder).filePath(name + u".png"_s);
    if (widget == nullptr || !widget->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// The model settings screen whole (its scrolled form), with the provider list open, the
// preset row's menu and the three preset dialogs.
void shootModelSettings(AppWindow &window)
{
    // The flag is set by seedModelPresets; if it does not come within ten seconds only a message
    // is printed and the screen is shot anyway.
    bool seeded = false;
    auto seeding = seedModelPresets(seeded);
    if (!QTest::qWaitFor([&] { return seeded; }, 10000))
        std::fprintf(stderr, "the model presets were not stored\n");
    auto *screen = new LLMSettingsScreen;
    window.navigator()->push(screen);
    // Waits until the screen reports it has stopped loading, so the shot shows the stored presets.
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        std::fprintf(stderr, "the model settings did not load\n");
    shoot(window, u"pushed_LLMSettingsScreen"_s);
    // Grabbing the scroll area's inner widget draws the whole form at its own size, not only the
    // part in view.
    if (auto *scroll = screen->findChild<QScrollArea *>())
        shootWidget(scroll->widget(), u"llm_settings_form"_s);

    // The popup list is a separate window, so it is grabbed through view()->window(). Setting the
    // current index highlights the first entry.
    if (auto *provider = screen->findChild<QComboBox *>(u"providerBox"_s)) {
        provider->showPopup();
        settle(300);
        provider->view()->setCurrentIndex(provider->model()->index(0, 0));
        shootWidget(provider->view()->window(), u"llm_settings_provider_list"_s);
        provider->hidePopup();
    }
    // Looks the menu up again on each call, so each step below uses the menu present at that
    // moment.
    const auto menuOfFirstRow = [screen] { return screen->findChild<QMenu *>(u"presetMenu"_s); };
    if (QMenu *menu = menuOfFirstRow()) {
        // Opens the menu at the middle of the screen, mapped to screen coordinates.
        menu->popup(screen->mapToGlobal(QPoint(screen->width() / 2, screen->height() / 2)));
        settle(300);
        menu->setActiveAction(menu->actions().value(0));
        shootWidget(menu, u"llm_settings_preset_menu"_s);
        menu->hide();
    }
    // The add button opens the dialog that asks for a preset name; shootDialog shoots and rejects
    // it.
    if (auto *add = screen->findChild<QPushButton *>(u"addPresetButton"_s)) {
        add->click();
        settle(300);
        shootDialog(screen, u"llm_settings_preset_name_dialog"_s);
    }
    // Menu action 0 opens the rename dialog and action 1 the delete dialog; each is shot and
    // rejected before the next.
    for (const auto &[action, name] : {std::pair{0, u"llm_settings_rename_dialog"_s},
                                       std::pair{1, u"llm_settings_delete_dialog"_s}}) {
        if (QMenu *menu = menuOfFirstRow()) {
            menu->actions().value(action)->trigger();
            settle(300);
            shootDialog(screen, name);
        }
    }
    window.navigator()->pop();
}

// A group of firms with proposals, sent through a server that refuses the connection so
// that the run fails fast and no message leaves the machine.
void shootProposalSend(AppWindow &window)
{
    // Stores one group of three firms with proposals and a server on the closed local port, then
    // pushes the send screen, picks the group, ticks the server and runs a send whose every
    // message fails at connection.
    LocalStorageService &store = LocalStorageService::instance();
    FirmGroup group;
    group.name = u"КП Екатеринбург"_s;
    // The task is not awaited; the settle gives it time, and the group's id is then looked up by
    // name.
    FirmDao().createGroup(group);
    settle(100);
    std::optional<qint64> groupId;
    // If several groups carry this name the last one wins; if none does, groupId stays empty and
    // the firms get no group.
    for (const FirmGroup &stored : store.getAllFirmGroups()) {
        if (stored.name == group.name)
            groupId = stored.id;
    }
    const QList<std::pair<QString, QString>> firms = {{u"Пекарня «Колос»"_s, u"info@kolos.example"_s},
                                                      {u"Кафе «Уют»"_s, QString()},
                                                      {u"Ресторан «Урал»"_s, u"zakaz@ural.example"_s}};
    for (const auto &[name, email] : firms) {
        Firm firm;
        firm.name = name;
        if (!email.isEmpty())
            firm.email = email;
        firm.groupId = groupId;
        firm.commercialProposal = u"<p>Коммерческое предложение для "_s + name + u"</p>"_s;
        store.insertFirmInMemory(firm);
    }
    SmtpServer refusing;
    refusing.name = u"Локальный (закрыт)"_s;
    refusing.host = u"127.0.0.1"_s;
    refusing.port = 1;
    refusing.username = u"sales@example.com"_s;
    refusing.encryption = u"none"_s;
    store.insertSmtpServer(refusing);
    // Writes the in-memory firms and the server to storage before the screen is pushed and reads
    // them.
    store.saveAllData();
    settle(300);

    auto *screen = new DeepSeekSendScreen;
    window.navigator()->push(screen);
    settle(300);
    DeepSeekSendState *state = screen->state();
    // Picks the last group in the state's list.
    const qsizetype index = state->firmGroups().size() - 1;
    // The task is kept in a local; the settle after it gives it time to load the group.
    auto choosing = state->chooseGroup(index);
    settle(200);
    shoot(window, u"pushed_DeepSeekSendScreen_group"_s);
    // Ticks the last server in the list and sets the pause to 0, so the failing run ends quickly.
    state->setServerTicked(state->smtpServers().size() - 1, true);
    state->setPauseText(u"0"_s);
    auto sending = state->startSending();
    // Waits up to 15 seconds for the run to stop; on timeout only a message is printed.
    if (!QTest::qWaitFor([state] { return !state->isRunning(); }, 15000))
        std::fprintf(stderr, "the proposal send did not end\n");
    shoot(window, u"pushed_DeepSeekSendScreen_run"_s);
    window.navigator()->pop();
}

void shootFirmScreens(AppWindow &window, MainScreen *main)
{
    // The firm groups and import files must exist before the firm pages are opened.
    const QStringList paths = seedFirms();
    const QList<MainScreen::Tab> &tabs = MainScreen::tabs();
    // Selects the tab whose pageName is FirmsMainScreen; if several match, the last one is
    // selected.
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).pageName == u"FirmsMainScreen"_s)
            main->selectTab(i);
    }
    auto *section = qobject_cast<FirmsMainScreen *>(main->currentPage());
    if (!section)
        return;
    // Sub-tab 1 is the groups page; sub-tab 0 is selected again after the group dialogs.
    section->selectTab(1);
    settle(300);
    shoot(window, u"firms_groups"_s);
    MessageBar::show(&window, u"Группа успешно создана"_s, MessageBar::Kind::Success);
    shoot(window, u"firms_groups_message_bar"_s);
    MessageBar::dismiss(&window);
    if (auto *groups = section->findChild<GroupsScreen *>()) {
        groups->findChild<QPushButton *>(u"FloatingCreateButton"_s)->click();
        shootDialog(groups, u"firms_groups_create_dialog"_s);
        const QList<QToolButton *> menus = groups->findChildren<QToolButton *>(u"GroupMenuButton"_s);
        if (!menus.isEmpty() && menus.first()->menu()) {
            // Action 1 of the first group's menu opens the move dialog.
            menus.first()->menu()->actions().value(1)->trigger();
            shootDialog(groups, u"firms_groups_move_dialog"_s);
        }
    }
    section->selectTab(0);

    // Replaces the file picker with one that returns the seeded paths at once; it is reset with an
    // empty function at the end.
    FirmFileDialog::setPickerForTesting([paths](QWidget *, bool) { return givePaths(paths); });
    auto *simplified = new SimplifiedImportScreen([] {});
    window.navigator()->push(simplified);
    shoot(window, u"firms_simplified_import"_s);
    simplified->findChild<QPushButton *>(u"PickFilesButton"_s)->click();
    settle();
    simplified->findChild<QPushButton *>(u"ImportButton"_s)->click();
    // Two seconds for the import of the three files to finish before the shot.
    settle(2000);
    shoot(window, u"firms_simplified_import_done"_s);
    MessageBar::dismiss(&window);
    // Scrolls to the bottom, so the second shot shows the per-file results.
    if (auto *scroll = simplified->findChild<QScrollArea *>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(window, u"firms_simplified_import_results"_s);
    window.navigator()->pop();

    auto *grouped = new GroupedImportScreen([] {});
    window.navigator()->push(grouped);
    settle(300);
    grouped->findChild<QPushButton *>(u"PickFilesButton"_s)->click();
    settle();
    // Takes the second entry only if there is more than one. setCurrentIndex does not emit
    // activated, which Qt emits only on user choice, so the signal is emitted by hand for the
    // screen to react.
    if (auto *selector = grouped->findChild<QComboBox *>(u"GroupSelector"_s); selector && selector->count() > 1) {
        selector->setCurrentIndex(1);
        Q_EMIT selector->activated(1);
    }
    shoot(window, u"firms_grouped_import"_s);
    window.navigator()->pop();
    FirmFileDialog::setPickerForTesting({});
    MessageBar::dismiss(&window);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, since QApplication removes the arguments Qt recognises
    // and lowers argc.
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillora_screenshots <output folder>\n");
        // Exit code 2 for a usage error, apart from the 1 returned for failed pictures.
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    // The theme is applied before any widget is made.
    Theme::apply(app);

    AppWindow window;
    window.show();
    // false shows the login screen, which the next cast takes from the top of the navigator.
    window.showHome(false);
    shoot(window, u"login"_s);

    auto *login = qobject_cast<LoginScreen *>(window.navigator()->top());
    // Clicking with both fields empty gives the validation errors for the next shot.
    login->loginButton()->click();
    shoot(window, u"login_form_errors"_s);
    // Nothing listens on port 1: the sign-in fails at once with the connection error.
    SettingsStore::setString(ApiAuthService::baseUrlKey(), u"http://127.0.0.1:1/api"_s);
    login->emailField()->lineEdit()->setText(u"user@example.com"_s);
    login->passwordField()->lineEdit()->setText(u"secret1"_s);
    login->loginButton()->click();
    // A fixed half second for the refused connection to be reported.
    QTest::qWait(500);
    shoot(window, u"login_failed"_s);

    window.navigator()->push(new RegisterScreen);
    shoot(window, u"register"_s);
    window.navigator()->pop();

    bool seeded = false;
    QCoro::Task<void> seeding = seedAccount(seeded);
    // Polls every 10 ms with no time limit. seedAccount sets the flag even after catching a
    // std::exception, so the loop ends in that case too.
    while (!seeded)
        QTest::qWait(10);

    // true shows the main screen with its tray shell; the account data seeded above is already
    // stored.
    window.showHome(true);
    auto *shell = qobject_cast<MainScreenWithTray *>(window.navigator()->top());
    MainScreen *main = shell->mainScreen();
    const QList<MainScreen::Tab> &tabs = MainScreen::tabs();
    // Each tab is shot under its index and page name: tab 3 with page name X is saved as
    // tab_3_X.png.
    for (int i = 0; i < tabs.size(); ++i) {
        main->selectTab(i);
        shoot(window, u"tab_%1_%2"_s.arg(i).arg(tabs.at(i).pageName));
    }

    main->selectTab(1);
    if (auto *campaigns = qobject_cast<CampaignsScreen *>(main->currentPage())) {
        settle(300);
        campaigns->showAddCampaignDialog();
        shootDialog(campaigns, u"campaign_create_dialog"_s);
        // Opens the create dialog again and clicks its create button with the form still empty, so
        // the next shot shows the validation errors.
        campaigns->showAddCampaignDialog();
        settle();
        for (QDialog *dialog : campaigns->findChildren<QDialog *>()) {
            if (auto *button = dialog->isVisible() ? dialog->findChild<QPushButton *>(u"createButton"_s) : nullptr)
                button->click();
        }
        shootDialog(campaigns, u"campaign_create_dialog_errors"_s);

        const QList<Campaign> stored = LocalStorageService::instance().getAllCampaigns();
        // The detail and sending shots need at least two stored campaigns.
        if (stored.size() > 1) {
            auto *detail = new CampaignDetailScreen(stored.at(1));
            window.navigator()->push(detail);
            settle(300);
            detail->addLog(u"Кампания продолжена с места остановки"_s);
            shoot(window, u"campaign_detail"_s);
            window.navigator()->pop();
            window.navigator()->push(new CampaignDetailScreen(stored.at(0)));
            shoot(window, u"campaign_detail_waiting"_s);
            window.navigator()->pop();

            auto *sender = new CampaignSender(stored.at(1), CampaignSender::Variant::List);
            // The sender deletes itself when it emits ended; the dialog deletes itself on close.
            QObject::connect(sender, &CampaignSender::ended, sender, &QObject::deleteLater);
            auto *dialog = new CampaignSendingDialog(sender, campaigns);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
            // Lets the run go on for 1.3 s before the dialog is shot and rejected; the 2.5 s after
            // it give the run more time before the next steps.
            settle(1300);
            shootDialog(campaigns, u"campaign_sending_dialog"_s);
            settle(2500);
        }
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
    // Tab 6 is expected to be the templates page; the cast skips the block if it is not. The four
    // dialogs are each shot and rejected before the next one opens.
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
    // Shoots each of the three tabs in turn, then opens three dialogs at once and grabs them one
    // by one.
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
    // The e-mail groups page with groups, as the restricted account sees it, and an import.
    SettingsStore::setString(u"user_email"_s, u"owner@example.com"_s);
    // The restricted-account key is set to the same address as user_email; it is removed again
    // after the e-mail group shots, while user_email stays set.
    SettingsStore::setString(RestrictedAccount::emailKey(), u"owner@example.com"_s);
    bool groupsSeeded = false;
    auto groupsSeeding = seedEmailGroups(groupsSeeded);
    if (!QTest::qWaitFor([&] { return groupsSeeded; }, 10000))
        std::fprintf(stderr, "the e-mail groups were not stored\n");
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).pageName == u"EmailGroupsScreen"_s)
            main->selectTab(i);
    }
    settle(400);
    shoot(window, u"email_groups_list"_s);
    if (auto *groupsScreen = qobject_cast<EmailGroupsScreen *>(main->currentPage())) {
        groupsScreen->showAddEmailGroupDialog();
        shootDialog(groupsScreen, u"email_group_create_dialog"_s);
        if (!groupsScreen->groups().isEmpty()) {
            groupsScreen->showEmailGroupDetails(groupsScreen->groups().first());
            shootDialog(groupsScreen, u"email_group_details_dialog"_s);
        }
        // Imports three entries: a new address, one that seedEmailGroups already stored, and text
        // that is not an address. The callback returns a task that is already finished.
        auto *progress = new EmailImportProgressDialog(
            {u"new@example.com"_s, u"user0@example.com"_s, u"не-адрес"_s}, groupsScreen->groups().value(0), EmailGroupDao(),
            [](AddressImportResult) -> QCoro::Task<void> { return []() -> QCoro::Task<void> { co_return; }(); },
            groupsScreen);
        progress->show();
        // Waits until all three entries have been processed before the shot.
        if (!QTest::qWaitFor([&] { return progress->importRun().processed() == 3; }, 10000))
            std::fprintf(stderr, "the import did not finish\n");
        // The progress dialog is its own window, so it is grabbed directly instead of through the
        // main window.
        shoot(*progress, u"email_import_progress"_s);
        progress->hide();
        progress->deleteLater();
    }
    SettingsStore::remove(RestrictedAccount::emailKey());

    bool firmsSeeded = false;
    auto firmSeeding = seedFirmGroup(firmsSeeded);
    if (!QTest::qWaitFor([&] { return firmsSeeded; }, 10000))
        std::fprintf(stderr, "the example firms were not stored\n");
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).pageName == u"GroupKpGenerationScreen"_s)
            main->selectTab(i);
    }
    settle(600);
    if (auto *groupGeneration = qobject_cast<GroupKpGenerationScreen *>(main->currentPage())) {
        GroupKpGenerationState *state = groupGeneration->state();
        // Clears the highlighted firm and notifies the screen, so the shot shows no firm
        // highlighted.
        state->highlightedFirmId.reset();
        state->notify();
        shoot(window, u"group_kp_generation"_s);
        if (!state->firms.isEmpty()) {
            const Firm firm = state->firms.first();
            groupGeneration->showKpDialog(firm);
            shootDialog(groupGeneration, u"group_kp_proposal_dialog"_s);
            groupGeneration->showHtmlTextEditor(firm, firm.commercialProposal.value_or(QString()), std::nullopt);
            shootDialog(groupGeneration, u"group_kp_text_editor"_s);
            // Sets the state by hand to look like a generation in progress: the second firm, a
            // fixed start time, a 12-second average and 40% progress. After the two shots it is
            // put back to idle with a notify.
            state->isGenerating = true;
            state->currentFirm = state->firms.at(1);
            state->generationStartTime = QDateTime(QDate(2025, 3, 5), QTime(9, 7, 2));
            state->averageGenerationSeconds = 12;
            state->currentFirmProgress = 0.4;
            state->notify();
            shoot(window, u"group_kp_generation_running"_s);
            // A message takes room above the bottom buttons, never their place.
            MessageBar::show(&window, u"Ошибка генерации варианта: сервер ответил 500"_s, MessageBar::Kind::Error);
            shoot(window, u"group_kp_generation_message_bar"_s);
            MessageBar::dismiss(&window);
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
    // Forces the tray to count as available for the second shot; nullopt clears the override
    // afterwards.
    TrayPreference::setTrayAvailableForTesting(true);
    window.navigator()->push(new SettingsScreen);
    settle(400);
    shoot(window, u"settings"_s);
    window.navigator()->pop();
    TrayPreference::setTrayAvailableForTesting(std::nullopt);

    // Each factory makes a fresh screen; the file name is pushed_ followed by that screen's
    // objectName.
    const QList<QWidget *(*)()> pushed = {&DashboardPage::makeMassSendScreen, &DashboardPage::makePlaceholderSendScreen,
                                          &DashboardPage::makeDeepSeekSendScreen};
    for (auto make : pushed) {
        QWidget *screen = make();
        const QString name = u"pushed_"_s + screen->objectName();
        window.navigator()->push(screen);
        shoot(window, name);
        window.navigator()->pop();
    }

    auto *massSend = new MassSendScreen;
    window.navigator()->push(massSend);
    settle(300);
    // Only the attachment path is set; the log lines below are added directly to the state, so no
    // mail is sent.
    massSend->state()->attachFile(QDir::temp().filePath(u"Коммерческое предложение на поставку оборудования 2025.pdf"_s));
    massSend->state()->addLog(u"Начало массовой рассылки..."_s);
    massSend->state()->addLog(u"⛔ Пропущен [ЧС] black@example.com — адрес в чёрном списке"_s);
    massSend->state()->addLog(u"✓ Успешно отправлено на client@example.com (From: sales@example.com)"_s);
    shoot(window, u"pushed_MassSendScreen_log"_s);
    window.navigator()->pop();

    auto *placeholderSend = new PlaceholderSendScreen;
    window.navigator()->push(placeholderSend);
    settle(300);
    placeholderSend->state()->addLog(u"Начало рассылки с плейсхолдерами..."_s);
    placeholderSend->state()->addLog(u"(1/2) Отправка на info@romashka.ru (Фирма: Ромашка) через Основной..."_s);
    placeholderSend->state()->addLog(u"⚠️ Письмо возможно попало в спам на info@romashka.ru: Message rejected as spam: 550 SPAM"_s);
    shoot(window, u"pushed_PlaceholderSendScreen_log"_s);
    window.navigator()->pop();
    // The firm, proposal-send and model-settings shots run after the pages above; each pushed
    // screen is popped before the next step.
    shootFirmScreens(window, main);
    shootProposalSend(window);
    shootModelSettings(window);

    bool proposalFirmsSeeded = false;
    auto proposalSeeding = seedProposalFirms(proposalFirmsSeeded);
    if (!QTest::qWaitFor([&] { return proposalFirmsSeeded; }, 10000))
        std::fprintf(stderr, "the proposal firms were not stored\n");
    main->selectTab(2);
    settle(300);
    shoot(window, u"proposals_list"_s);
    if (auto *proposals = qobject_cast<ProposalsScreen *>(main->currentPage())) {
        // The three just seeded are the last of the list.
        QList<Firm> firms = LocalStorageService::instance().getAllFirms().toList();
        if (firms.size() >= 3) {
            firms = firms.mid(firms.size() - 3);
            proposals->showProposalPreview(firms.at(0));
            shootDialog(proposals, u"proposal_preview_dialog"_s);
            proposals->generateManually(firms.at(1));
            shootDialog(proposals, u"proposal_manual_dialog"_s);
            proposals->generateWithDeepSeek(firms.at(2));
            settle(400);
            shootDialog(proposals, u"proposal_generation_dialog"_s);
        }
        const QList<EmailTemplate> templates = LocalStorageService::instance().getAllEmailTemplates();
        if (!templates.isEmpty()) {
            // Selects the first template by its id, so the last shot shows the page with a
            // template chosen.
            proposals->state()->setSelectedTemplateId(templates.first().id);
            shoot(window, u"proposals_template_chosen"_s);
        }
    }
    // 0 only when no picture or seed failed.
    return g_failures == 0 ? 0 : 1;
}
