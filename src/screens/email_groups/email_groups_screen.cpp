/*
 * Runs the e-mail groups page. On the first show it loads the group list through m_firstLoad, and
 * rebuild() turns m_groups into cards. Every action from the cards, the top bar and the floating
 * buttons runs as a coroutine over EmailGroupDao. Each coroutine keeps QPointers to the screen and
 * its dialogs and checks them after each co_await, since either may be gone when the await
 * resumes. Successful create, edit, delete, clear-all and import each reload the list and show a
 * MessageBar; delete and clear keep their AddressWorkDialog up until that reload ends. Import goes
 * from a file choice to a read off the GUI thread, then an optional group choice, then an
 * EmailImportProgressDialog whose completion calls finishImport.
 */
#include "screens/email_groups/email_groups_screen.h"

#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/common/card_list_page.h"
#include "screens/common/dialog_closed.h"
#include "screens/common/file_open_dialog.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/signal_or_destroyed.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/email_groups/address_work_dialog.h"
#include "screens/email_groups/email_group_card.h"
#include "screens/email_groups/email_group_dialog.h"
#include "screens/email_groups/email_import_progress_dialog.h"
#include "services/imports/address_list_reader.h"
#include "services/account/restricted_account.h"
#include "states/email_group_members_model.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Put in front of every console line this screen prints and of the messages handed to m_firstLoad.
const QString logPrefix = u"[EmailGroupsScreen] "_s;

// Plain text format shows group names and descriptions literally even when they look like markup.
// The object name is set only when one is given.
QLabel *plainLabel(const QString &text, const QString &objectName = {})
{
    auto *label = new QLabel(text);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Wraps text in double quotes for messages; for example, Sales becomes "Sales".
QString quoted(const QString &text)
{
    return u"\""_s + text + u"\""_s;
}

// A dialog with a text and two buttons at its foot; returns the dialog and its confirm button.
struct Confirmation {
    QDialog *dialog;
    // Lets the caller add widgets below the text and above the buttons.
    QVBoxLayout *content;
    QPushButton *confirm;
};

// The dialog is parented to the caller but not deleted on close, so the caller must delete it, as
// offerImport does with deleteLater. Cancel rejects and confirm accepts, so the dialog's result
// tells which button was pressed.
Confirmation makeConfirmation(QWidget *parent, const QString &objectName, const QString &title, const QString &text,
                              const QString &confirmText, const QString &cancelText = u"Отмена"_s)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    auto *content = new QVBoxLayout;
    content->addWidget(plainLabel(text, u"confirmText"_s));
    layout->addLayout(content);
    auto *buttons = new QDialogButtonBox;
    auto *cancel = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setProperty("flat", true);
    auto *confirm = buttons->addButton(confirmText, QDialogButtonBox::AcceptRole);
    confirm->setObjectName(u"confirmButton"_s);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return {dialog, content, confirm};
}

// What a worker thread hands back from reading a file: the candidate list, or an error text with
// an empty list.
struct FileCandidates {
    QStringList candidates;
    std::optional<QString> error;
};

// Runs on a QtConcurrent worker. Any std::exception from AddressListReader::readFile becomes an
// error text, so the worker returns a value instead of throwing.
FileCandidates readCandidates(const QString &path)
{
    try {
        return {AddressListReader::readFile(path), std::nullopt};
    } catch (const std::exception &error) {
        return {{}, errorText(error)};
    }
}

} // namespace

// Only builds widgets; nothing is loaded until the first showEvent. The closing rebuild() gives
// the page its state before any load has started.
EmailGroupsScreen::EmailGroupsScreen(QWidget *parent)
    : QWidget(parent)
    // A reload that works after a failed first load shows the list after all.
    , m_firstLoad(this, [this] { return fetchEmailGroups(); }, [this] { rebuild(); }, FirstLoad::AfterFailure::ShowList)
{
    setObjectName(u"emailGroupsScreen"_s);

    m_topBar = new TopBar(u"Группы email адресов"_s);
    QToolButton *refresh = m_topBar->addAction(u"refresh"_s, u"Обновить"_s);
    refresh->setObjectName(u"refreshButton"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { refreshEmailGroups(); });

    m_body = new CardListPage(u"groupList"_s);
    m_body->setListName(u"Email группы"_s);
    m_body->setEmptyText(u"Нет групп для отображения"_s)->setStyleSheet(u"font-size: 18px;"_s);
    m_body->addEmptySpacing(12);
    QPushButton *emptyCreate = m_body->addEmptyButton(u"emptyCreateButton"_s, u"Создать группу"_s);
    connect(emptyCreate, &QPushButton::clicked, this, &EmailGroupsScreen::showAddEmailGroupDialog);
    QPushButton *emptyImport = m_body->addEmptyButton(u"emptyImportButton"_s, u"Импортировать email из файла"_s);
    connect(emptyImport, &QPushButton::clicked, this, [this] { importEmailsFromFile(); });
    m_body->setRoomUnderCards(140);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_body, 1);

    // Both floating buttons are created on the screen itself, so placeFloatingButtons runs once
    // here and again on every resize.
    m_importButton = CardListPage::floatingButton(this, u"importButton"_s, u"upload_file"_s, u"Импортировать email из файла"_s);
    connect(m_importButton, &QToolButton::clicked, this, [this] { importEmailsFromFile(); });
    m_addButton = CardListPage::floatingButton(this, u"addGroupButton"_s, u"add"_s, u"Создать группу"_s);
    connect(m_addButton, &QToolButton::clicked, this, &EmailGroupsScreen::showAddEmailGroupDialog);
    placeFloatingButtons();
    rebuild();
}

EmailGroupsScreen::~EmailGroupsScreen() = default;

void EmailGroupsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // started() makes this run once. Later shows neither re-check the account nor reload; the
    // refresh button is the way to reload.
    if (!m_firstLoad.started()) {
        checkAccount();
        m_firstLoad.start(logPrefix + u"Error loading e-mail groups: "_s);
    }
}

void EmailGroupsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButtons();
}

void EmailGroupsScreen::placeFloatingButtons()
{
    CardListPage::placeFloatingButtons({m_addButton, m_importButton});
}

void EmailGroupsScreen::checkAccount()
{
    try {
        // A failing check is logged and treated as not signed in, so no clear-all button is added.
        m_restrictedAccount = RestrictedAccount::isSignedIn();
    } catch (const std::exception &error) {
        Console::print(logPrefix + u"Error checking user status: "_s + errorText(error));
        m_restrictedAccount = false;
    }
    // The !m_clearAllButton test keeps a repeated call from adding a second button.
    if (m_restrictedAccount && !m_clearAllButton) {
        m_clearAllButton = m_topBar->addAction(u"cleaning_services"_s, u"Очистить всю базу email-адресов"_s);
        m_clearAllButton->setObjectName(u"clearAllButton"_s);
        m_clearAllButton->setStyleSheet(u"QToolButton#clearAllButton { background-color: %1; border-radius: 4px; }"_s
                                            .arg(Theme::error().name()));
        m_clearAllButton->setIcon(Icons::icon(u"cleaning_services"_s, Qt::white));
        connect(m_clearAllButton, &QToolButton::clicked, this, [this] { confirmClearAllEmails(); });
    }
}

QCoro::Task<void> EmailGroupsScreen::fetchEmailGroups()
{
    // The screen may be destroyed while the DAO call is pending. In that case the result is
    // dropped rather than written into a freed object.
    QPointer<EmailGroupsScreen> self(this);
    QList<EmailGroup> groups = co_await EmailGroupDao().getAllEmailGroups();
    if (self)
        m_groups = std::move(groups);
}

QCoro::Task<void> EmailGroupsScreen::refreshEmailGroups()
{
    // Returns the reload task so that callers which need the list updated first can co_await it.
    // createGroup and updateGroup start it without waiting.
    return m_firstLoad.reload(logPrefix + u"Error reloading e-mail groups: "_s);
}

void EmailGroupsScreen::rebuild()
{
    // Cards are always cleared first. showLoadResult decides from the loading, failed and empty
    // flags whether cards belong on the page; a false return leaves it without any.
    m_body->clearCards();
    if (!m_body->showLoadResult(isLoading(), m_firstLoad.failed(), m_groups.isEmpty()))
        return;
    for (const EmailGroup &group : std::as_const(m_groups))
        m_body->addCard(buildEmailGroupItem(group));
}

QWidget *EmailGroupsScreen::buildEmailGroupItem(const EmailGroup &group)
{
    auto *card = new EmailGroupCard(group);
    // Each lambda captures its own copy of the group, so the card's actions use the data it was
    // built from even after a reload replaces m_groups.
    connect(card, &EmailGroupCard::clicked, this, [this, group] { showEmailGroupDetails(group); });
    connect(card, &EmailGroupCard::editRequested, this, [this, group] { showEditEmailGroupDialog(group); });
    connect(card, &EmailGroupCard::deleteRequested, this, [this, group] { confirmDeleteEmailGroup(group); });
    return card;
}

void EmailGroupsScreen::showAddEmailGroupDialog()
{
    auto *dialog = new EmailGroupDialog(u"Создать группу email"_s, u"Создать"_s, this);
    // WA_DeleteOnClose frees the dialog when createGroup accepts it or the user closes it, which
    // is why createGroup holds it only through a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &EmailGroupDialog::confirmed, this, [this, dialog] { createGroup(dialog); });
    dialog->open();
}

void EmailGroupsScreen::showEditEmailGroupDialog(const EmailGroup &group)
{
    auto *dialog = new EmailGroupDialog(u"Редактировать группу email"_s, u"Сохранить"_s, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Pre-fills the form; an absent description leaves the box empty.
    dialog->setValues(group.name, group.description);
    // The original group is captured by value, so updateGroup keeps its id and timestamps even if
    // the list is reloaded meanwhile.
    connect(dialog, &EmailGroupDialog::confirmed, this, [this, dialog, group] { updateGroup(dialog, group); });
    dialog->open();
}

// Reads the form before the first await and disables confirm while the insert runs. On failure it
// re-enables confirm, leaving the typed text in place.
QCoro::Task<void> EmailGroupsScreen::createGroup(EmailGroupDialog *dialogPtr)
{
    QPointer<EmailGroupsScreen> self(this);
    QPointer<EmailGroupDialog> dialog(dialogPtr);
    EmailGroup group;
    group.name = dialog->name();
    group.description = dialog->description();
    group.createdAt = Clock::timestamp();
    group.updatedAt = Clock::timestamp();
    dialog->setBusy(true);
    std::optional<QString> failure;
    EmailGroup created;
    try {
        created = co_await EmailGroupDao().insertEmailGroup(group);
        // The address base keeps group names unique and creates nothing for a taken one.
        if (created.id.value_or(0) <= 0)
            throw AppError(u"группа с названием "_s + quoted(group.name) + u" уже существует"_s);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // If the screen is gone, there is nowhere left to report to, so the coroutine just ends.
    if (!self)
        co_return;
    if (failure) {
        if (dialog)
            dialog->setBusy(false);
        MessageBar::show(this, u"Ошибка при создании группы: "_s + *failure, MessageBar::Kind::Error);
        co_return;
    }
    if (dialog)
        dialog->accept();
    // The reload is not awaited: the success message and the import offer appear while the list
    // refreshes.
    refreshEmailGroups();
    MessageBar::show(this, u"Группа "_s + quoted(created.name) + u" успешно создана"_s, MessageBar::Kind::Success);
    // Passes the inserted group, whose id was checked above, not the form copy, which has no id.
    co_await offerImport(created);
}

QCoro::Task<void> EmailGroupsScreen::offerImport(EmailGroup group)
{
    QPointer<EmailGroupsScreen> self(this);
    Confirmation question = makeConfirmation(
        this, u"offerImportDialog"_s, u"Импорт Email"_s,
        u"Хотите импортировать email-адреса в группу "_s + quoted(group.name) + u" сейчас?"_s, u"Да, импортировать"_s,
        u"Позже"_s);
    QPointer<QDialog> dialog = question.dialog;
    dialog->open();
    // The dialog is not WA_DeleteOnClose, so it is deleted here explicitly once closed, even when
    // the screen is already gone.
    const std::optional<int> result = co_await DialogClosed(dialog.data());
    if (dialog)
        dialog->deleteLater();
    // Only an accepted offer leads on to choosing a file for this group.
    if (!self || result != QDialog::Accepted)
        co_return;
    co_await importEmailsFromFile(group);
}

QCoro::Task<void> EmailGroupsScreen::updateGroup(EmailGroupDialog *dialogPtr, EmailGroup original)
{
    QPointer<EmailGroupsScreen> self(this);
    QPointer<EmailGroupDialog> dialog(dialogPtr);
    // Starting from a copy of the original keeps the id, createdAt and count; only the name,
    // description and updatedAt are replaced.
    EmailGroup changed = original;
    changed.name = dialog->name();
    changed.description = dialog->description();
    changed.updatedAt = Clock::timestamp();
    dialog->setBusy(true);
    std::optional<QString> failure;
    try {
        const int updated = co_await EmailGroupDao().updateEmailGroup(changed);
        // A group deleted meanwhile changes no row; saying it was saved would be wrong.
        if (updated == 0)
            throw AppError(u"группа не найдена"_s);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        if (dialog)
            dialog->setBusy(false);
        // Unlike a failed create, a failed update is also written to the console.
        Console::print(logPrefix + u"Error updating e-mail group: "_s + *failure);
        MessageBar::show(this, u"Ошибка при обновлении группы: "_s + *failure, MessageBar::Kind::Error);
        co_return;
    }
    if (dialog)
        dialog->accept();
    refreshEmailGroups();
    MessageBar::show(this, u"Группа успешно обновлена"_s, MessageBar::Kind::Success);
}

QCoro::Task<void> EmailGroupsScreen::confirmDeleteEmailGroup(EmailGroup group)
{
    QPointer<EmailGroupsScreen> self(this);
    QPointer<AddressWorkDialog> dialog =
        new AddressWorkDialog(u"deleteGroupDialog"_s, u"Удалить группу email"_s,
                              u"Вы уверены, что хотите удалить группу "_s + quoted(group.name) + u"?"_s, u"Удалить"_s, this);
    auto *alsoAddresses = new QCheckBox(u"Удалить также все email-адреса в этой группе"_s);
    alsoAddresses->setObjectName(u"deleteAddressesCheck"_s);
    dialog->content()->addWidget(alsoAddresses);
    dialog->confirmButton()->setProperty("danger", true);
    dialog->setWorkingText(u"Удаление группы..."_s);
    // raw, not the QPointer, is captured because raw is also the connection's context. The
    // connection ends when the dialog is deleted, so the lambda never runs on a freed dialog.
    AddressWorkDialog *raw = dialog.data();
    connect(alsoAddresses, &QCheckBox::toggled, raw, [raw](bool withAddresses) {
        raw->setWorkingText(withAddresses ? u"Удаление email-адресов группы..."_s : u"Удаление группы..."_s);
    });
    dialog->open();
    // An empty result, from a dialog destroyed before it decided, counts as a refusal just like
    // false.
    const std::optional<bool> confirmed = co_await SignalOrDestroyed(dialog.data(), &AddressWorkDialog::decided);
    if (!self || !dialog || !confirmed.value_or(false)) {
        if (dialog)
            dialog->deleteLater();
        co_return;
    }
    // Read before any further await, while the checkbox, which belongs to the dialog, is known to
    // exist.
    const bool deleteAddresses = alsoAddresses->isChecked();

    // The dialog stays up, modal, until the list shows the outcome: a big group with its
    // addresses takes a while, and every other use of the address base would wait behind it.
    const EmailGroupDao::DeleteProgress onProgress = [dialog](qint64 done, qint64 total) {
        if (dialog)
            dialog->setProgress(done, total, u"Удалено email-адресов: %1 из %2"_s.arg(done).arg(total));
    };
    std::optional<QString> failure;
    try {
        // A group without an id becomes an error message rather than a delete call.
        if (!group.id)
            throw AppError(u"у группы нет идентификатора"_s);
        const EmailGroupDao dao;
        QCoro::Task<void> deleting = dao.deleteEmailGroup(*group.id, deleteAddresses, onProgress);
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Called on both outcomes; finishAddressWork reloads only when there is no failure.
    co_await finishAddressWork(dialog, failure, u"Ошибка при удалении группы: "_s, u"Группа успешно удалена"_s);
}

void EmailGroupsScreen::showEmailGroupDetails(const EmailGroup &group)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"groupDetailsDialog"_s);
    dialog->setWindowTitle(group.name);
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    if (group.description && !group.description->isEmpty())
        layout->addWidget(plainLabel(u"Описание: "_s + *group.description, u"detailsDescription"_s));
    layout->addWidget(
        plainLabel(u"Email адресов: "_s + QString::number(group.emailCount.value_or(0)), u"detailsCount"_s));
    if (group.createdAt)
        layout->addWidget(plainLabel(u"Создана: "_s + *group.createdAt, u"detailsCreatedAt"_s));
    if (group.updatedAt)
        layout->addWidget(plainLabel(u"Обновлена: "_s + *group.updatedAt, u"detailsUpdatedAt"_s));
    auto *members = new QPushButton(u"Просмотреть email адреса"_s);
    members->setObjectName(u"showEmailsButton"_s);
    // The members dialog opens over this details dialog. showEmailsInGroup turns the raw pointer
    // into a QPointer at once, so a details dialog closed meanwhile is noticed.
    connect(members, &QPushButton::clicked, this, [this, group, dialog] { showEmailsInGroup(group, dialog); });
    layout->addSpacing(8);
    layout->addWidget(members, 0, Qt::AlignLeft);
    auto *buttons = new QDialogButtonBox;
    auto *close = buttons->addButton(u"Закрыть"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"closeButton"_s);
    close->setProperty("flat", true);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
}

QCoro::Task<void> EmailGroupsScreen::showEmailsInGroup(EmailGroup group, QWidget *over)
{
    QPointer<EmailGroupsScreen> self(this);
    // Falls back to the screen when no dialog is given.
    QPointer<QWidget> parent(over ? over : this);
    // Held by the run until the dialog takes it: the screen may close while the first page loads.
    std::unique_ptr<EmailGroupMembersModel> members;
    std::optional<QString> failure;
    try {
        if (!group.id)
            throw AppError(u"у группы нет идентификатора"_s);
        members = std::make_unique<EmailGroupMembersModel>(*group.id);
        // The first page is loaded before any dialog exists, so a load error is shown as a message
        // rather than as an empty list.
        co_await members->load();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        MessageBar::show(this, u"Ошибка при получении email адресов: "_s + *failure, MessageBar::Kind::Error);
        co_return;
    }
    // If the details dialog closed during the load, no list is opened, and unique_ptr frees the
    // model when the coroutine ends.
    if (!parent)
        co_return;

    auto *dialog = new QDialog(parent);
    dialog->setObjectName(u"groupEmailsDialog"_s);
    dialog->setWindowTitle(u"Email адреса в группе "_s + quoted(group.name));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(460);
    auto *layout = new QVBoxLayout(dialog);
    QWidget *content = nullptr;
    // In the empty case the model stays in members and is freed at the end of the coroutine; the
    // dialog shows only a label.
    if (members->rowCount() == 0) {
        auto *empty = plainLabel(u"В группе нет email адресов"_s, u"noEmailsLabel"_s);
        empty->setAlignment(Qt::AlignCenter);
        content = empty;
    } else {
        // Ownership moves from unique_ptr to the dialog through setParent, so the model lives as
        // long as the list that shows it.
        EmailGroupMembersModel *model = members.release();
        model->setParent(dialog);
        // Failures of later page loads are reported on the screen. The connection ends with the
        // model or the screen, whichever goes first.
        connect(model, &EmailGroupMembersModel::failed, this, [this](const QString &error) {
            MessageBar::show(this, u"Ошибка при получении email адресов: "_s + error, MessageBar::Kind::Error);
        });
        auto *list = new QListView;
        list->setObjectName(u"emailList"_s);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Every row is two lines of the same font: the view need not measure each one.
        list->setUniformItemSizes(true);
        list->setModel(model);
        content = list;
    }
    // The label and the list get the same fixed height, so the dialog has the same size either
    // way.
    content->setFixedHeight(400);
    layout->addWidget(content);
    auto *buttons = new QDialogButtonBox;
    auto *close = buttons->addButton(u"Закрыть"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"closeButton"_s);
    close->setProperty("flat", true);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
}

QCoro::Task<void> EmailGroupsScreen::confirmClearAllEmails()
{
    QPointer<EmailGroupsScreen> self(this);
    // Whatever calls it, this does nothing unless checkAccount found a signed-in account.
    if (!m_restrictedAccount)
        co_return;
    QPointer<AddressWorkDialog> dialog = new AddressWorkDialog(
        u"clearAllDialog"_s, u"ПОЛНАЯ ОЧИСТКА БАЗЫ EMAIL"_s,
        u"ВНИМАНИЕ! Это действие безвозвратно удалит ВСЕ email-адреса из приложения. Группы останутся, но будут "
        u"пустыми. Вы уверены?"_s,
        u"УДАЛИТЬ ВСЕ"_s, this);
    dialog->confirmButton()->setProperty("danger", true);
    dialog->setWorkingText(u"Удаление всех email-адресов..."_s);
    dialog->open();
    const std::optional<bool> confirmed = co_await SignalOrDestroyed(dialog.data(), &AddressWorkDialog::decided);
    if (!self || !dialog || !confirmed.value_or(false)) {
        if (dialog)
            dialog->deleteLater();
        co_return;
    }

    std::optional<QString> failure;
    try {
        const EmailGroupDao dao;
        QCoro::Task<void> clearing = dao.clearAllEmailAddresses();
        co_await std::move(clearing);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // Passed with or without a failure; finishAddressWork reloads only when the clearing
    // succeeded.
    co_await finishAddressWork(dialog, failure, u"Ошибка при очистке базы: "_s,
                               u"Все email-адреса были успешно удалены."_s);
}

// The dialog closes only once the list shows the outcome, so the user never sees a deleted
// group still listed behind a success message.
QCoro::Task<void> EmailGroupsScreen::finishAddressWork(QPointer<AddressWorkDialog> dialog,
                                                       std::optional<QString> failure, QString failurePrefix,
                                                       QString successText)
{
    QPointer<EmailGroupsScreen> self(this);
    // Awaiting the reload on success is what keeps the dialog up until the list is current. On
    // failure the list is left as it was.
    if (!failure)
        co_await refreshEmailGroups();
    if (dialog) {
        // finish() runs on both outcomes, before the dialog is scheduled for deletion.
        dialog->finish();
        dialog->deleteLater();
    }
    if (!self)
        co_return;
    // The failure text is appended to the caller's prefix, so each flow reports its own context.
    if (failure)
        MessageBar::show(this, failurePrefix + *failure, MessageBar::Kind::Error);
    else
        MessageBar::show(this, successText, MessageBar::Kind::Success);
}

QCoro::Task<std::optional<QString>> EmailGroupsScreen::chooseFile()
{
    QPointer<EmailGroupsScreen> self(this);
    // Resolves to the first selected path. It gives nullopt when the picker is cancelled or the
    // screen closes meanwhile.
    const QStringList selected = co_await FileOpenDialog::choose(this, u"Выберите файл с email адресами"_s,
                                                                 u"CSV и текстовые файлы (*.csv *.txt)"_s, false,
                                                                 u"importFileDialog"_s);
    if (!self || selected.isEmpty())
        co_return std::nullopt;
    co_return selected.first();
}

// With a group, the candidates go straight to the progress dialog. Without one, the user first
// picks a group or no group.
QCoro::Task<void> EmailGroupsScreen::importEmailsFromFile(std::optional<EmailGroup> groupToImportInto)
{
    QPointer<EmailGroupsScreen> self(this);
    std::optional<QString> failure;
    QStringList candidates;
    try {
        const std::optional<QString> path = co_await chooseFile();
        if (!self || !path)
            co_return;
        // A long list is read and split off the window's thread.
        const FileCandidates read = co_await QtConcurrent::run(readCandidates, *path);
        if (!self)
            co_return;
        // A read error from the worker goes down the same path as an exception thrown here.
        failure = read.error;
        candidates = read.candidates;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        Console::print(logPrefix + u"Error importing addresses: "_s + *failure);
        MessageBar::show(this, u"Ошибка при импорте email адресов: "_s + *failure, MessageBar::Kind::Error);
        co_return;
    }
    // A file that was read but held no addresses is reported as a warning, not an error.
    if (candidates.isEmpty()) {
        MessageBar::show(this, u"Не найдено email адресов в файле"_s, MessageBar::Kind::Warning);
        co_return;
    }
    if (groupToImportInto)
        showImportProgressDialog(std::move(candidates), std::move(groupToImportInto));
    else
        co_await showGroupSelectionDialog(std::move(candidates));
}

QCoro::Task<void> EmailGroupsScreen::showGroupSelectionDialog(QStringList candidates)
{
    QPointer<EmailGroupsScreen> self(this);
    // A copy is taken so that the indices stored in the list items still point at the right groups
    // if a reload replaces m_groups while the dialog is open.
    const QList<EmailGroup> groups = m_groups;
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(u"groupSelectionDialog"_s);
    dialog->setWindowTitle(u"Выберите группу для импорта"_s);
    dialog->setModal(true);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    // -1 stands for "Без группы".
    auto chosen = std::make_shared<std::optional<int>>();
    // With no groups at all, even the no-group row is not offered, so cancel is the only way out.
    if (groups.isEmpty()) {
        layout->addWidget(plainLabel(u"Нет доступных групп. Создайте группу сначала."_s, u"noGroupsLabel"_s));
    } else {
        auto *list = new QListWidget;
        list->setObjectName(u"groupChoiceList"_s);
        auto *none = new QListWidgetItem(u"Без группы"_s, list);
        none->setData(Qt::UserRole, -1);
        none->setIcon(Icons::icon(u"folder_off"_s));
        for (int i = 0; i < groups.size(); ++i) {
            const EmailGroup &group = groups.at(i);
            auto *item = new QListWidgetItem(
                group.name + u"\n"_s + QString::number(group.emailCount.value_or(0)) + u" email адресов"_s, list);
            // Stores the position in the copied list, for example 2 for the third group, while -1
            // marks the first row.
            item->setData(Qt::UserRole, i);
            item->setIcon(Icons::icon(u"group"_s, Theme::primary()));
        }
        QDialog *raw = dialog.data();
        const auto choose = [chosen, raw](QListWidgetItem *item) {
            *chosen = item->data(Qt::UserRole).toInt();
            raw->accept();
        };
        connect(list, &QListWidget::itemClicked, raw, choose);
        // Enter on a row, for the keyboard.
        connect(list, &QListWidget::itemActivated, raw, choose);
        layout->addWidget(list);
    }
    auto *buttons = new QDialogButtonBox;
    auto *cancel = buttons->addButton(u"Отмена"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setProperty("flat", true);
    connect(buttons, &QDialogButtonBox::rejected, dialog.data(), &QDialog::reject);
    layout->addWidget(buttons);
    dialog->open();
    const std::optional<int> result = co_await DialogClosed(dialog.data());
    if (dialog)
        dialog->deleteLater();
    // A closed screen, a cancel or an accept with no row chosen all end here without importing.
    if (!self || result != QDialog::Accepted || !*chosen)
        co_return;
    const int index = **chosen;
    if (index < 0)
        importEmailsWithoutGroup(std::move(candidates));
    else if (index < groups.size())
        showImportProgressDialog(std::move(candidates), groups.at(index));
}

void EmailGroupsScreen::importEmailsWithoutGroup(QStringList candidates)
{
    showImportProgressDialog(std::move(candidates), std::nullopt);
}

void EmailGroupsScreen::showImportProgressDialog(QStringList candidates, std::optional<EmailGroup> group)
{
    // Recorded before group is moved into the dialog, because finishImport needs it for the
    // wording of the skipped count.
    const bool withGroup = group.has_value();
    // The dialog pointer exists only after construction, so the completion reaches it through this
    // shared slot, filled in just below.
    auto target = std::make_shared<QPointer<EmailImportProgressDialog>>();
    QPointer<EmailGroupsScreen> self(this);
    // Not a coroutine itself: its captures would die with the dialog while it waits.
    auto completion = [self, target, withGroup](AddressImportResult result) -> QCoro::Task<void> {
        // If the screen is gone by completion, an already finished task is returned instead of a
        // call into a freed object.
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return self->finishImport(*target, withGroup, std::move(result));
    };
    // The dialog gets its own EmailGroupDao and the completion through which finishImport is
    // reached.
    auto *dialog = new EmailImportProgressDialog(std::move(candidates), std::move(group), EmailGroupDao(), completion, this);
    *target = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<void> EmailGroupsScreen::finishImport(QPointer<EmailImportProgressDialog> dialog, bool withGroup,
                                                  AddressImportResult result)
{
    QPointer<EmailGroupsScreen> self(this);
    // The list is reloaded before the progress dialog closes, on error as well as on success, so
    // the cards show current counts when it goes.
    co_await refreshEmailGroups();
    if (dialog)
        dialog->accept();
    if (!self)
        co_return;
    if (result.error) {
        // The address base takes a list in one transaction: after a failure it holds none of
        // it, whatever the counts said, so no success is reported.
        MessageBar::show(this, u"Ошибка при импорте email адресов: "_s + *result.error, MessageBar::Kind::Error);
        co_return;
    }
    // The skipped label says duplicates in the group only when a group was the target. For
    // example, 40 added and 3 skipped give a message ending in those two numbers.
    const QString skipped = withGroup ? u", Пропущено (дубликаты в группе): "_s : u", Пропущено: "_s;
    MessageBar::show(this,
                     u"Импорт завершен. Добавлено: "_s + QString::number(result.added) + skipped
                         + QString::number(result.skipped),
                     MessageBar::Kind::Success);
}

} // namespace quillora
