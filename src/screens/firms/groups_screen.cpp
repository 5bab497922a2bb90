/*
 * Shows the firm groups as cards on a CardListPage and runs the actions on them. FirstLoad drives
 * loading: on the first show it runs fetchGroups(), which fills m_groups, and then showGroups(),
 * which derives m_state and rebuilds every card. refreshGroups() repeats this after a create, move
 * or delete succeeds. Each card's menu leads through a target picker and a confirmation box to
 * moveGroup() or deleteGroup(), which await the completed signal of a progress dialog. Creating a
 * group goes through CreateGroupDialog to createGroup(). Each coroutine holds a QPointer to the
 * screen and stops after an await if the screen is gone.
 */
#include "screens/firms/groups_screen.h"

#include "platform/app_error.h"
#include "states/firm_group_form.h"
#include "screens/common/card.h"
#include "screens/common/card_list_page.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/signal_or_destroyed.h"
#include "screens/common/theme.h"
#include "screens/firms/create_group_dialog.h"
#include "screens/firms/delete_group_progress_dialog.h"
#include "screens/firms/move_group_progress_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

// Groups made on this page belong to the one local user of the firm base.
constexpr qint64 kLocalUserId = 1;

QString quoted(const QString &text) { return u'"' + text + u'"'; }

// A group whose count is absent shows 0.
QString countOf(const FirmGroup &group) { return QString::number(group.firmsCount.value_or(0)); }

// Plain text keeps a group name from being read as rich-text markup; word wrap lets long names
// break.
QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style = {})
{
    auto *result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    if (!style.isEmpty())
        result->setStyleSheet(style);
    return result;
}

// Returns a self-deleting question box with Cancel as both the default and the escape button, so
// Enter or Escape cancels. The accept button is handed back through confirm for the caller to
// connect; nothing is connected here.
QMessageBox *confirmation(const QString &objectName, const QString &title, const QString &text,
                          const QString &confirmText, QWidget *parent, QPushButton *&confirm)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *cancel = box->addButton(u"Отмена"_s, QMessageBox::RejectRole);
    cancel->setProperty("flat", true);
    confirm = box->addButton(confirmText, QMessageBox::AcceptRole);
    confirm->setObjectName(u"ConfirmButton"_s);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

} // namespace

GroupsScreen::GroupsScreen(QWidget *parent)
    : QWidget(parent), m_firstLoad(this, [this] { return fetchGroups(); }, [this] { showGroups(); })
{
    setObjectName(u"GroupsScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);

    m_area = new CardListPage(QString(), CardListPage::Look::FirmBase, this);
    m_area->setEmptyText(u"Нет групп для отображения"_s);
    QPushButton *create = m_area->addEmptyButton(u"EmptyCreateButton"_s, u"Создать группу"_s, u"add"_s);
    connect(create, &QPushButton::clicked, this, &GroupsScreen::showCreateGroupDialog);
    m_area->listContent()->setObjectName(u"GroupList"_s);
    m_area->listLayout()->setContentsMargins(0, 0, 0, 72);
    m_area->cards()->setSpacing(8);
    layout->addWidget(m_area, 1);

    m_addButton = new QPushButton(Icons::icon(u"add"_s, Qt::white), QString(), this);
    m_addButton->setObjectName(u"FloatingCreateButton"_s);
    m_addButton->setToolTip(u"Создать группу"_s);
    m_addButton->setAccessibleName(u"Создать группу"_s);
    m_addButton->setIconSize(QSize(26, 26));
    m_addButton->setFixedSize(56, 56);
    m_addButton->setStyleSheet(u"QPushButton { border-radius: 28px; padding: 0; }"_s);
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QPushButton::clicked, this, &GroupsScreen::showCreateGroupDialog);

    // The screen starts on the loading page; the fetch begins only at the first show.
    m_area->showPage(CardListPage::Page::Loading);
}

void GroupsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The floating button is a plain child, not part of the layout, so it is placed by hand on
    // show and on every resize.
    placeAddButton();
    // Only the first show starts the load; later reloads go through refreshGroups().
    if (!m_firstLoad.started())
        m_firstLoad.start();
}

void GroupsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void GroupsScreen::placeAddButton()
{
    // Pins the button 24 from the right edge and 20 from the bottom. For example, in an 800×600
    // screen its top-left lands at (720, 524). raise() keeps it above the card area, which was
    // created earlier.
    m_addButton->move(width() - m_addButton->width() - 24, height() - m_addButton->height() - 20);
    m_addButton->raise();
}

QCoro::Task<void> GroupsScreen::fetchGroups()
{
    QPointer<GroupsScreen> self(this);
    // The fetched list is kept only if the screen survived the await.
    QList<FirmGroup> groups = co_await FirmDao().getAllGroupsWithCounts();
    if (self)
        m_groups = std::move(groups);
}

QCoro::Task<void> GroupsScreen::refreshGroups() { return m_firstLoad.reload(); }

void GroupsScreen::showGroups()
{
    // FirstLoad decides first: loading and failure override whatever m_groups holds, so an empty
    // list counts as Empty only after a finished, successful fetch.
    if (m_firstLoad.isLoading())
        m_state = State::Loading;
    else if (m_firstLoad.failed())
        m_state = State::Failed;
    else
        m_state = m_groups.isEmpty() ? State::Empty : State::List;
    m_area->showPage(m_state == State::Loading  ? CardListPage::Page::Loading
                     : m_state == State::Failed ? CardListPage::Page::Error
                     : m_state == State::Empty  ? CardListPage::Page::Empty
                                                : CardListPage::Page::List);
    // Cards are cleared in every state, so a non-list page leaves no stale cards behind.
    m_area->clearCards();
    if (m_state != State::List)
        return;
    QWidget *host = m_area->listContent();
    for (const FirmGroup &group : std::as_const(m_groups))
        m_area->addCard(buildGroupItem(group, host));
}

QWidget *GroupsScreen::buildGroupItem(const FirmGroup &group, QWidget *parent)
{
    auto *card = new Card(parent);
    card->setProperty("groupName", group.name);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(Icons::pixmap(u"folder"_s, 28, Theme::primary(), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = plainLabel(group.name, card, u"font-weight: bold; font-size: 15px;"_s);
    name->setObjectName(u"GroupName"_s);
    texts->addWidget(name);
    auto *count = plainLabel(u"Фирм в группе: "_s + countOf(group), card, u"color: #616161;"_s);
    count->setObjectName(u"GroupCount"_s);
    texts->addWidget(count);
    row->addLayout(texts, 1);

    auto *menuButton = new QToolButton(card);
    menuButton->setObjectName(u"GroupMenuButton"_s);
    menuButton->setIcon(Icons::icon(u"more_vert"_s));
    menuButton->setToolTip(u"Действия"_s);
    menuButton->setAccessibleName(u"Действия"_s);
    menuButton->setIconSize(QSize(22, 22));
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setStyleSheet(u"QToolButton::menu-indicator { image: none; }"_s);
    auto *menu = new QMenu(menuButton);
    // Editing a group is not settled yet: the entry is shown without an action.
    menu->addAction(Icons::icon(u"edit"_s), u"Редактировать"_s);
    QAction *move = menu->addAction(Icons::icon(u"drive_file_move"_s), u"Переместить в группу"_s);
    QAction *remove = menu->addAction(Icons::icon(u"delete"_s, Theme::error()), u"Удалить"_s);
    // The lambdas capture a copy of the group, so the actions use the values the card was built
    // from even after m_groups is replaced.
    connect(move, &QAction::triggered, this, [this, group] { showMoveGroupDialog(group); });
    connect(remove, &QAction::triggered, this, [this, group] { confirmDeleteGroup(group); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton, 0, Qt::AlignTop);
    card->bodyLayout()->addLayout(row);
    return card;
}

void GroupsScreen::showCreateGroupDialog()
{
    auto *dialog = new CreateGroupDialog(u"Создать группу"_s, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog stays open while createGroup runs and is deleted when it closes, which is why
    // createGroup holds it in a QPointer.
    connect(dialog, &CreateGroupDialog::confirmed, this, [this, dialog] { createGroup(dialog); });
    dialog->open();
}

QCoro::Task<void> GroupsScreen::createGroup(CreateGroupDialog *dialogPtr)
{
    QPointer<GroupsScreen> self(this);
    QPointer<CreateGroupDialog> dialog(dialogPtr);
    const std::optional<FirmGroup> group = FirmGroupForm::newGroup(dialog->name(), dialog->description(), kLocalUserId);
    // When newGroup gives no group, the empty-name message shows on the dialog, nothing is stored,
    // and the dialog stays open.
    if (!group) {
        MessageBar::show(dialog, FirmGroupForm::kEmptyNameMessage, MessageBar::Kind::Error);
        co_return;
    }
    // The dialog is busy while the store runs. On failure it is made idle again so the user can
    // retry; on success it is accepted.
    dialog->setBusy(true);
    std::optional<QString> failure;
    try {
        co_await FirmDao().createGroup(*group);
    } catch (const std::exception &error) {
        // Only the error text is kept here; reporting waits until the screen is known to be alive.
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        if (dialog)
            dialog->setBusy(false);
        MessageBar::show(this, u"Ошибка создания группы: "_s + *failure, MessageBar::Kind::Error);
        co_return;
    }
    if (dialog)
        dialog->accept();
    // The reload is not awaited, so the success message appears at once and the cards are redrawn
    // when the reload ends.
    refreshGroups();
    MessageBar::show(this, u"Группа успешно создана"_s, MessageBar::Kind::Success);
}

void GroupsScreen::showMoveGroupDialog(const FirmGroup &source)
{
    // Every group except the source can be a target; when there are none, only a warning is shown.
    QList<FirmGroup> targets;
    for (const FirmGroup &group : std::as_const(m_groups)) {
        if (group.id != source.id)
            targets.append(group);
    }
    if (targets.isEmpty()) {
        MessageBar::show(this, u"Нет других групп для перемещения"_s, MessageBar::Kind::Warning);
        return;
    }

    auto *dialog = new QDialog(this);
    dialog->setObjectName(u"MoveTargetDialog"_s);
    dialog->setWindowTitle(u"Переместить в группу"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(plainLabel(u"Переместить все фирмы из "_s + quoted(source.name) + u" ("_s + countOf(source)
                                     + u") в:"_s,
                                 dialog));
    auto *list = new QListWidget(dialog);
    list->setObjectName(u"MoveTargets"_s);
    for (const FirmGroup &target : std::as_const(targets)) {
        auto *item = new QListWidgetItem(Icons::icon(u"folder"_s, Theme::primary()),
                                         target.name + u"  —  "_s + countOf(target) + u" фирм"_s, list);
        // The id is stored, or an invalid QVariant for a group without one. The click handler
        // picks the target by row, not by this data.
        item->setData(Qt::UserRole, target.id ? QVariant(*target.id) : QVariant());
    }
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(u"Отмена"_s, QDialogButtonBox::RejectRole)->setProperty("flat", true);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // targets is captured by copy, so a row index maps onto the same order the list was filled in,
    // whatever m_groups becomes meanwhile.
    connect(list, &QListWidget::itemClicked, this, [this, dialog, list, source, targets](QListWidgetItem *item) {
        const int row = list->row(item);
        // The picker closes on the first click, before the confirmation opens; the bounds check
        // covers the row of -1 that row() gives for an item not in the list.
        dialog->accept();
        if (row >= 0 && row < targets.size())
            confirmMoveGroup(source, targets[row]);
    });
    dialog->open();
}

void GroupsScreen::confirmMoveGroup(const FirmGroup &source, const FirmGroup &target)
{
    QPushButton *confirm = nullptr;
    QMessageBox *box = confirmation(u"ConfirmMoveDialog"_s, u"Подтвердить перемещение"_s,
                                    u"Переместить все фирмы из "_s + quoted(source.name) + u" ("_s + countOf(source)
                                        + u") в "_s + quoted(target.name) + u"? Исходная группа будет удалена."_s,
                                    u"Переместить"_s, this, confirm);
    // Only the confirm button starts the move; Cancel just closes the self-deleting box.
    connect(confirm, &QPushButton::clicked, this, [this, source, target] { moveGroup(source, target); });
    box->open();
}

QCoro::Task<void> GroupsScreen::moveGroup(FirmGroup source, FirmGroup target)
{
    QPointer<GroupsScreen> self(this);
    // Deleted here, not on close: the awaited signal's resumption must find it alive.
    QPointer<GroupProgressDialog> dialog = new MoveGroupProgressDialog(source, target, FirmDao(), this);
    dialog->open();
    // An empty result ends the coroutine with no message and no reload.
    const std::optional<bool> moved = co_await SignalOrDestroyed(dialog.data(), &GroupProgressDialog::completed);
    if (!self || !moved)
        co_return;
    // The dialog is scheduled for deletion, so it is freed only after this resumption has left its
    // completed signal.
    if (dialog)
        dialog->deleteLater();
    // Only a successful move reloads the list; after a failure the cards stay as they were drawn.
    if (*moved) {
        refreshGroups();
        MessageBar::show(this, u"Фирмы перемещены из "_s + quoted(source.name) + u" в "_s + quoted(target.name),
                         MessageBar::Kind::Success);
    } else {
        MessageBar::show(this, u"Ошибка при перемещении фирм"_s, MessageBar::Kind::Error);
    }
}

void GroupsScreen::confirmDeleteGroup(const FirmGroup &group)
{
    QPushButton *confirm = nullptr;
    QMessageBox *box = confirmation(u"ConfirmDeleteDialog"_s, u"Удалить группу"_s,
                                    u"Вы уверены, что хотите удалить группу "_s + quoted(group.name)
                                        + u"? Все фирмы в этой группе также будут удалены."_s,
                                    u"Удалить"_s, this, confirm);
    // This marks only the delete confirmation's button; the move confirmation's button is left
    // unmarked.
    confirm->setProperty("danger", true);
    connect(confirm, &QPushButton::clicked, this, [this, group] { deleteGroup(group); });
    box->open();
}

QCoro::Task<void> GroupsScreen::deleteGroup(FirmGroup group)
{
    QPointer<GroupsScreen> self(this);
    // Deleted here, not on close: the awaited signal's resumption must find it alive.
    QPointer<GroupProgressDialog> dialog = new DeleteGroupProgressDialog(group, FirmDao(), this);
    dialog->open();
    // The same flow as moveGroup: an empty result stops here, and otherwise the dialog is deleted
    // later and the outcome is reported.
    const std::optional<bool> deleted = co_await SignalOrDestroyed(dialog.data(), &GroupProgressDialog::completed);
    if (!self || !deleted)
        co_return;
    if (dialog)
        dialog->deleteLater();
    if (*deleted) {
        refreshGroups();
        MessageBar::show(this, u"Группа и все фирмы в ней удалены"_s, MessageBar::Kind::Success);
    } else {
        MessageBar::show(this, u"Ошибка при удалении группы"_s, MessageBar::Kind::Error);
    }
}

} // namespace quillora
