/*
 * Runs the page of the three do-not-write lists: unsubscribes, blacklist and bad addresses.
 * fetchUnsubscribes loads them through DoNotWriteLists into members. rebuild filters each list by
 * the shared search query and gives its tab a card factory, which showMoreItems calls in batches
 * while the user scrolls. Adds and removals call DoNotWriteLists, then reload through m_firstLoad
 * and show a message. The sync flag and the open-page list are process-wide, so only one pull runs
 * at a time and it refreshes every open page. Coroutines hold QPointers because the page or a
 * dialog may be destroyed while they wait.
 */
#include "screens/unsubscribe/unsubscribe_screen.h"

#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/common/card.h"
#include "screens/common/card_list_page.h"
#include "screens/common/card_row.h"
#include "screens/common/file_open_dialog.h"
#include "screens/common/form_field.h"
#include "screens/common/icons.h"
#include "screens/common/message_bar.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/unsubscribe/address_dialog.h"
#include "screens/unsubscribe/mass_add_dialog.h"
#include "screens/unsubscribe/unsubscribe_settings_dialog.h"
#include "services/unsubscribe/do_not_write_lists.h"
#include "services/account/restricted_account.h"
#include "services/unsubscribe/unsubscribe_service.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Passed to MessageBar::beginBusy along with kSyncBusyText; 300000 ms is five minutes.
constexpr int kSyncBarMs = 300000;
// The same text goes to both beginBusy and endBusy.
const QString kSyncBusyText = u"Синхронизация с сервером..."_s;

// When set through setFilePickerForTesting, importBadEmailsFromFile calls it instead of opening
// the file dialog.
UnsubscribeScreen::FilePicker g_pickerForTesting;

// One pull at a time in the process, whichever page started it.
bool g_syncRunning = false;

// Each constructed page adds itself here and removes itself in its destructor, so setSyncRunning
// and the end of a pull reach every live page.
QList<UnsubscribeScreen *> &openPages()
{
    static QList<UnsubscribeScreen *> pages;
    return pages;
}

// Yields the first chosen path, or nullopt when the dialog returns none.
QCoro::Task<std::optional<QString>> pickWithDialog(QWidget *parent)
{
    const QStringList paths = co_await FileOpenDialog::choose(parent, u"Выберите файл"_s, u"Списки адресов (*.txt *.csv)"_s);
    std::optional<QString> path;
    if (!paths.isEmpty())
        path = paths.first();
    co_return path;
}

QLabel *plainLabel(const QString &text, const QString &objectName = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QLabel *largeLabel(const QString &text, const QString &objectName)
{
    QLabel *label = plainLabel(text, objectName);
    label->setAlignment(Qt::AlignCenter);
    // The application style sheet sets every widget's font size, so a font set here would lose.
    label->setStyleSheet(u"font-size: 20px;"_s);
    return label;
}

// Takes items from the front until the layout is empty. Items without a widget are only deleted.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once: an item waiting for deletion must not show or take clicks.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// Builds an entry card: the address as title, coloured only when titleColor is non-empty, one
// detail line per entry of lines, then the action button centred vertically.
QWidget *itemCard(const QString &email, const QString &titleColor, const QStringList &lines, QToolButton *action)
{
    auto *card = new Card;
    card->setProperty("entry", true);
    auto *row = new CardRow(card);
    row->texts()->setSpacing(4);
    QLabel *title = row->addText(email, u"CardTitle"_s);
    title->setProperty("role", u"entryTitle"_s);
    if (!titleColor.isEmpty())
        title->setStyleSheet(u"color: %1;"_s.arg(titleColor));
    for (const QString &line : lines)
        row->addText(line, u"entryDetail"_s, true);
    row->addWidget(action, 0, Qt::AlignVCenter);
    return card;
}

// All remove buttons share the object name removeButton, and the tooltip also serves as the
// accessible name.
QToolButton *iconButton(const QString &icon, const QColor &color, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setObjectName(u"removeButton"_s);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setIcon(Icons::icon(icon, color));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    return button;
}

} // namespace

void UnsubscribeScreen::setFilePickerForTesting(FilePicker picker) { g_pickerForTesting = std::move(picker); }

// Each build*Tab call fills the m_views entry whose index is also the tab's insertion index, so
// m_views[i] always describes tab i.
UnsubscribeScreen::UnsubscribeScreen(QWidget *parent)
    : QWidget(parent)
    // A refresh that works after a failed first load brings the lists back.
    , m_firstLoad(this, [this] { return fetchUnsubscribes(); }, [this] { rebuild(); }, FirstLoad::AfterFailure::ShowList)
{
    setObjectName(u"unsubscribeScreen"_s);

    auto *topBar = new TopBar(u"Отписки и черный список"_s);
    QToolButton *refresh = topBar->addAction(u"refresh"_s, u"Обновить список из локальной базы"_s);
    refresh->setObjectName(u"refreshButton"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { refreshUnsubscribes(); });
    m_syncButton = topBar->addAction(u"sync"_s, u"Синхронизировать с сервером"_s);
    m_syncButton->setObjectName(u"syncButton"_s);
    connect(m_syncButton, &QToolButton::clicked, this, [this] { syncUnsubscribesFromServer(); });
    // Without a way to enter it here the key could only be put in by hand into the
    // platform's credential storage.
    QToolButton *settings = topBar->addAction(u"settings"_s, u"Настройки сервиса отписок"_s);
    settings->setObjectName(u"serviceSettingsButton"_s);
    connect(settings, &QToolButton::clicked, this, [this] { showServiceSettingsDialog(); });

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(u"listTabs"_s);
    m_tabs->setAccessibleName(u"Списки"_s);
    m_tabs->setDocumentMode(true);
    m_tabs->insertTab(UnsubscribesTab, buildUnsubscribesTab(), u"Отписки"_s);
    m_tabs->insertTab(BlacklistTab, buildBlacklistTab(), u"Черный список"_s);
    m_tabs->insertTab(BadEmailsTab, buildBadEmailsTab(), u"БЭД_ЕМАЙЛ"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar);
    layout->addWidget(m_tabs, 1);
    // m_syncButton is set before rebuild, which reads it. Registering the page lets a pull from
    // any page reach this page's sync button.
    openPages().append(this);
    rebuild();
}

UnsubscribeScreen::~UnsubscribeScreen() { openPages().removeOne(this); }

bool UnsubscribeScreen::isSyncing() { return g_syncRunning; }

// Sets the flag and the buttons of every open page together. A page built during a pull gets a
// disabled button from the flag in rebuild.
void UnsubscribeScreen::setSyncRunning(bool running)
{
    g_syncRunning = running;
    for (UnsubscribeScreen *page : std::as_const(openPages()))
        page->m_syncButton->setEnabled(!running);
}

// Builds one tab's list page and gives it, with the empty page, to a CardListPage, which fillTab
// later tells what to show. The scroll lambda keeps a pointer to view, an element of m_views that
// lives as long as the screen.
QWidget *UnsubscribeScreen::buildTab(TabView &view, QWidget *emptyPage, QWidget *listHeader)
{
    auto *listPage = new QWidget;
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(16, 12, 16, 0);
    if (listHeader)
        listLayout->addWidget(listHeader);
    view.search = new QLineEdit;
    view.search->setObjectName(u"searchField"_s);
    view.search->setPlaceholderText(u"Поиск по email (частичное совпадение)..."_s);
    view.search->setAccessibleName(u"Поиск по email"_s);
    view.search->addAction(Icons::icon(u"search"_s), QLineEdit::LeadingPosition);
    view.clearSearch = view.search->addAction(Icons::icon(u"clear"_s), QLineEdit::TrailingPosition);
    view.clearSearch->setObjectName(u"clearSearchAction"_s);
    view.clearSearch->setToolTip(u"Очистить"_s);
    view.clearSearch->setVisible(false);
    // All tabs' search fields drive one query; setSearchQuery copies the text into the other
    // fields.
    connect(view.search, &QLineEdit::textChanged, this, &UnsubscribeScreen::setSearchQuery);
    connect(view.clearSearch, &QAction::triggered, this, [this] { setSearchQuery(QString()); });
    listLayout->addWidget(view.search);

    auto *itemsContent = new QWidget;
    auto *itemsLayout = new QVBoxLayout(itemsContent);
    itemsLayout->setContentsMargins(0, 0, 0, 12);
    view.noResults = plainLabel(u"Поиск не дал результатов"_s, u"noResultsLabel"_s);
    view.noResults->setAlignment(Qt::AlignCenter);
    itemsLayout->addWidget(view.noResults);
    view.items = new QVBoxLayout;
    itemsLayout->addLayout(view.items);
    itemsLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"entryList"_s);
    scroll->setAccessibleName(u"Записи"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(itemsContent);
    listLayout->addWidget(scroll, 1);
    view.scroll = scroll;
    TabView *viewPtr = &view;
    QScrollBar *bar = scroll->verticalScrollBar();
    // Near the end, or when the cards shown do not fill the view yet, the next batch follows.
    const auto nearEnd = [this, viewPtr, bar] {
        // Example: with a maximum of 1000, reaching value 600 loads the next batch. rangeChanged
        // also triggers this check. When the shown cards do not fill the view, the maximum is 0
        // and value 0 passes, so batches keep coming until the view can scroll or every item is
        // shown.
        if (bar->value() >= bar->maximum() - 400)
            showMoreItems(*viewPtr);
    };
    connect(bar, &QScrollBar::valueChanged, this, nearEnd);
    connect(bar, &QScrollBar::rangeChanged, this, nearEnd);

    view.stack = new CardListPage(QString());
    view.stack->setEmptyPage(emptyPage);
    view.stack->setListPage(listPage);
    return view.stack;
}

QWidget *UnsubscribeScreen::buildUnsubscribesTab()
{
    auto *empty = new QWidget;
    auto *layout = new QVBoxLayout(empty);
    layout->addStretch(1);
    layout->addWidget(largeLabel(u"Нет отписок"_s, u"emptyLabel"_s));
    QLabel *hint = plainLabel(u"Отписки появятся автоматически при переходе по ссылке отписки в письмах"_s, u"emptyHint"_s);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
    layout->addWidget(hint);
    layout->addStretch(1);
    return buildTab(m_views[UnsubscribesTab], empty, nullptr);
}

// Both blacklist add buttons are collected so that rebuild can hide them together for a restricted
// user.
QPushButton *UnsubscribeScreen::addToBlacklistButton(const QString &objectName)
{
    auto *button = new QPushButton(Icons::icon(u"block"_s, Qt::white), u"Добавить в черный список"_s);
    button->setObjectName(objectName);
    connect(button, &QPushButton::clicked, this, &UnsubscribeScreen::showAddToBlacklistDialog);
    m_blacklistAddButtons.append(button);
    return button;
}

QWidget *UnsubscribeScreen::buildBlacklistTab()
{
    auto *empty = new QWidget;
    auto *layout = new QVBoxLayout(empty);
    layout->addStretch(1);
    layout->addWidget(largeLabel(u"Черный список пуст"_s, u"emptyLabel"_s));
    layout->addWidget(addToBlacklistButton(u"emptyAddToBlacklistButton"_s), 0, Qt::AlignHCenter);
    layout->addStretch(1);

    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(addToBlacklistButton(u"addToBlacklistButton"_s));
    headerLayout->addStretch(1);
    return buildTab(m_views[BlacklistTab], empty, header);
}

// Each action makes two buttons sharing its run callback: one in the list header and one on the
// empty page, whose object name gets the prefix "empty_".
QWidget *UnsubscribeScreen::buildBadEmailsTab()
{
    struct Action {
        QString listText;
        QString emptyText;
        QString name;
        std::function<void()> run;
    };
    const QList<Action> actions = {
        {u"Добавить"_s, u"Добавить БЭД_ЕМАЙЛ"_s, u"addBadEmailButton"_s, [this] { showAddToBadEmailsDialog(); }},
        {u"Списком (текст)"_s, u"Массовое добавление (списком)"_s, u"massAddBadEmailsButton"_s,
         [this] { showMassAddToBadEmailsDialog(); }},
        {u"Из файла (.txt)"_s, u"Импорт из файла (.txt)"_s, u"importBadEmailsButton"_s,
         [this] { importBadEmailsFromFile(); }},
    };

    auto *empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(largeLabel(u"Список БЭД_ЕМАЙЛ пуст"_s, u"emptyLabel"_s));
    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addStretch(1);
    for (const Action &action : actions) {
        auto *inList = new QPushButton(action.listText);
        inList->setObjectName(action.name);
        connect(inList, &QPushButton::clicked, this, action.run);
        headerLayout->addWidget(inList);
        auto *inEmpty = new QPushButton(action.emptyText);
        inEmpty->setObjectName(u"empty_"_s + action.name);
        connect(inEmpty, &QPushButton::clicked, this, action.run);
        emptyLayout->addWidget(inEmpty, 0, Qt::AlignHCenter);
    }
    headerLayout->addStretch(1);
    emptyLayout->addStretch(1);
    return buildTab(m_views[BadEmailsTab], empty, header);
}

QWidget *UnsubscribeScreen::buildUnsubscribeItem(const Unsubscribe &entry)
{
    QStringList lines;
    // Optional fields each add a detail line only when set.
    if (entry.campaignId)
        lines.append(u"Кампания ID: "_s + QString::number(*entry.campaignId));
    if (entry.createdAt)
        lines.append(u"Дата отписки: "_s + Clock::shownText(*entry.createdAt));
    QToolButton *remove = iconButton(u"delete"_s, Icons::defaultColor(), u"Удалить отписку"_s);
    connect(remove, &QToolButton::clicked, this, [this, entry] { confirmRemoveUnsubscribe(entry); });
    return itemCard(entry.email, {}, lines, remove);
}

QWidget *UnsubscribeScreen::buildBlacklistItem(const EmailAddress &address)
{
    QStringList lines;
    if (address.lastChecked)
        lines.append(u"Последняя проверка: "_s + Clock::shownText(*address.lastChecked));
    if (address.createdAt)
        lines.append(u"Добавлен: "_s + Clock::shownText(*address.createdAt));
    QToolButton *remove = iconButton(u"remove_circle"_s, Theme::error(), u"Удалить из черного списка"_s);
    connect(remove, &QToolButton::clicked, this, [this, address] { confirmRemoveFromBlacklist(address); });
    return itemCard(address.email, {}, lines, remove);
}

QWidget *UnsubscribeScreen::buildBadEmailItem(const Unsubscribe &entry)
{
    QStringList lines{u"Статус: БЭД_ЕМАЙЛ"_s};
    if (entry.createdAt)
        lines.append(u"Добавлен: "_s + Clock::shownText(*entry.createdAt));
    QToolButton *remove = iconButton(u"delete"_s, Icons::defaultColor(), u"Удалить из БЭД_ЕМАЙЛ"_s);
    connect(remove, &QToolButton::clicked, this, [this, entry] { confirmRemoveBadEmail(entry); });
    // Bad-address titles get a fixed dark red colour, while the other tabs pass none.
    return itemCard(entry.email, u"#B71C1C"_s, lines, remove);
}

void UnsubscribeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show starts the load once; later shows do nothing here.
    if (m_firstLoad.started())
        return;
    // The user check comes before the load and calls rebuild itself, so the blacklist add buttons
    // are already shown or hidden when the lists arrive.
    checkUserStatus();
    m_firstLoad.start(u"[UnsubscribeScreen] Error loading the lists: "_s);
}

void UnsubscribeScreen::checkUserStatus()
{
    try {
        m_restrictedUser = RestrictedAccount::isSignedIn();
    } catch (const std::exception &error) {
        Console::print(u"[UnsubscribeScreen] Error checking user status: "_s + errorText(error));
        m_restrictedUser = false;
    }
    rebuild();
}

QCoro::Task<void> UnsubscribeScreen::fetchUnsubscribes()
{
    QPointer<UnsubscribeScreen> self(this);
    DoNotWriteLists::Lists lists = co_await DoNotWriteLists::load();
    // The page may be gone once the load returns, and without this check the moves below would
    // write into a destroyed object.
    if (!self)
        co_return;
    // Only stores the lists; showing them is left to the rebuild callback handed to m_firstLoad.
    m_unsubscribes = std::move(lists.unsubscribes);
    m_badEmails = std::move(lists.badEmails);
    m_blacklisted = std::move(lists.blacklisted);
}

QCoro::Task<void> UnsubscribeScreen::refreshUnsubscribes()
{
    // Returns the reload task so callers can await it. processBatchBadEmails awaits it; the other
    // callers do not.
    return m_firstLoad.reload(u"[UnsubscribeScreen] Error reloading the lists: "_s);
}

void UnsubscribeScreen::setSearchQuery(const QString &text)
{
    // The query is trimmed for filtering, but the fields get the text as typed. Example: typing "
    // ann " filters by "ann" while all three fields show "  ann ".
    m_searchQuery = text.trimmed();
    for (TabView &view : m_views) {
        if (view.search->text() != text) {
            // The blocker keeps setText from re-entering setSearchQuery through textChanged.
            const QSignalBlocker blocker(view.search);
            view.search->setText(text);
        }
        view.clearSearch->setVisible(!m_searchQuery.isEmpty());
    }
    rebuild();
}

void UnsubscribeScreen::fillTab(TabView &view, bool listEmpty, qsizetype count, std::function<QWidget *(qsizetype)> makeItem)
{
    // Old cards go first, and the new factory and count are set with shown back at 0, so batching
    // restarts on the new list.
    clearLayout(view.items);
    view.makeItem = std::move(makeItem);
    view.total = count;
    view.shown = 0;
    // If CardListPage shows the loading, error or empty state, no cards are built. listEmpty
    // refers to the unfiltered list, so a search without hits keeps the list page and shows
    // noResults instead.
    if (!view.stack->showLoadResult(isLoading(), m_firstLoad.failed(), listEmpty))
        return;
    view.noResults->setVisible(count == 0);
    showMoreItems(view);
}

void UnsubscribeScreen::showMoreItems(TabView &view)
{
    if (!view.makeItem || view.shown >= view.total)
        return;
    // Each call builds at most kItemBatch more cards and stops at total. Example: with shown equal
    // to total, the early return above already left.
    const qsizetype end = qMin(view.total, view.shown + kItemBatch);
    for (qsizetype i = view.shown; i < end; ++i)
        view.items->addWidget(view.makeItem(i));
    view.shown = end;
}

void UnsubscribeScreen::rebuild()
{
    for (QPushButton *button : std::as_const(m_blacklistAddButtons))
        button->setVisible(!m_restrictedUser);
    // The sync button follows the process-wide flag, so a page rebuilt during another page's pull
    // keeps it disabled.
    m_syncButton->setEnabled(!g_syncRunning);

    // Each factory captures its filtered copy by value, so later batches come from the same
    // snapshot even if the member lists change before the user scrolls.
    const QList<Unsubscribe> unsubscribes = DoNotWriteLists::filtered(m_unsubscribes, m_searchQuery);
    const QList<EmailAddress> blacklisted = DoNotWriteLists::filtered(m_blacklisted, m_searchQuery);
    const QList<Unsubscribe> badEmails = DoNotWriteLists::filtered(m_badEmails, m_searchQuery);
    fillTab(m_views[UnsubscribesTab], m_unsubscribes.isEmpty(), unsubscribes.size(),
            [this, unsubscribes](qsizetype i) { return buildUnsubscribeItem(unsubscribes.at(i)); });
    fillTab(m_views[BlacklistTab], m_blacklisted.isEmpty(), blacklisted.size(),
            [this, blacklisted](qsizetype i) { return buildBlacklistItem(blacklisted.at(i)); });
    fillTab(m_views[BadEmailsTab], m_badEmails.isEmpty(), badEmails.size(),
            [this, badEmails](qsizetype i) { return buildBadEmailItem(badEmails.at(i)); });
}

void UnsubscribeScreen::confirm(const QString &title, const QString &question, std::function<void()> onConfirmed)
{
    // The box is opened, not executed, and deletes itself on close. The callback runs only on a
    // click of "Удалить". Cancel is both default and escape button, so Enter or Escape never
    // deletes.
    auto *box = new QMessageBox(QMessageBox::Question, title, question, QMessageBox::NoButton, this);
    box->setObjectName(u"confirmDialog"_s);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto *cancel = box->addButton(u"Отмена"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setProperty("flat", true);
    auto *remove = box->addButton(u"Удалить"_s, QMessageBox::DestructiveRole);
    remove->setObjectName(u"confirmDeleteButton"_s);
    remove->setProperty("danger", true);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The screen is the context object, so the callback is dropped if the screen is destroyed
    // first.
    connect(remove, &QPushButton::clicked, this, std::move(onConfirmed));
    box->open();
}

void UnsubscribeScreen::showAddToBlacklistDialog()
{
    auto *dialog = new AddressDialog(u"Добавить в черный список"_s, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is captured as a raw pointer, and finishAddition wraps it in a QPointer before
    // waiting.
    connect(dialog, &AddressDialog::confirmed, this,
            [this, dialog](const QString &email) { addToBlacklist(dialog, email); });
    dialog->open();
}

QCoro::Task<void> UnsubscribeScreen::addToBlacklist(AddressDialog *dialog, QString email)
{
    // Disabled before storing starts; finishAddition re-enables it only on failure.
    dialog->setBusy(true);
    auto adding = finishAddition(dialog, DoNotWriteLists::addToBlacklist(email),
                                 u"Email успешно добавлен в черный список"_s, u"Ошибка при добавлении в черный список: "_s);
    co_await std::move(adding);
}

QCoro::Task<void> UnsubscribeScreen::finishAddition(AddressDialog *dialogPtr, QCoro::Task<void> addition, QString done,
                                                    QString failed)
{
    QPointer<UnsubscribeScreen> self(this);
    QPointer<AddressDialog> dialog(dialogPtr);
    // On success the dialog closes and the lists reload. On failure the dialog stays open with its
    // button enabled again, so the user can retry with the same text.
    try {
        co_await std::move(addition);
        if (!self)
            co_return;
        if (dialog)
            dialog->accept();
        // Not awaited: the success message shows while the reload is still running.
        refreshUnsubscribes();
        MessageBar::show(this, done, MessageBar::Kind::Success);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (dialog)
            dialog->setBusy(false);
        MessageBar::show(this, failed + errorText(error), MessageBar::Kind::Error);
    }
}

void UnsubscribeScreen::confirmRemoveFromBlacklist(const EmailAddress &address)
{
    confirm(u"Удалить из черного списка"_s,
            u"Вы уверены, что хотите удалить email \""_s + address.email + u"\" из черного списка?"_s,
            [this, address] { removeFromBlacklist(address); });
}

QCoro::Task<void> UnsubscribeScreen::removeFromBlacklist(EmailAddress address)
{
    auto removing = finishRemoval(DoNotWriteLists::removeFromBlacklist(address),
                                  u"Email успешно удален из черного списка"_s, u"Ошибка при удалении из черного списка: "_s);
    co_await std::move(removing);
}

QCoro::Task<void> UnsubscribeScreen::finishRemoval(QCoro::Task<void> removal, QString done, QString failed)
{
    QPointer<UnsubscribeScreen> self(this);
    try {
        co_await std::move(removal);
        if (!self)
            co_return;
        refreshUnsubscribes();
        MessageBar::show(this, done, MessageBar::Kind::Success);
    } catch (const std::exception &error) {
        if (self)
            MessageBar::show(this, failed + errorText(error), MessageBar::Kind::Error);
    }
}

void UnsubscribeScreen::showAddToBadEmailsDialog()
{
    auto *dialog = new AddressDialog(u"Добавить БЭД_ЕМАЙЛ"_s, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AddressDialog::confirmed, this, [this, dialog](const QString &email) { addBadEmail(dialog, email); });
    dialog->open();
}

QCoro::Task<void> UnsubscribeScreen::addBadEmail(AddressDialog *dialog, QString email)
{
    dialog->setBusy(true);
    auto adding = finishAddition(dialog, DoNotWriteLists::addBadEmail(email), u"Email успешно добавлен в БЭД_ЕМАЙЛ"_s,
                                 u"Ошибка при добавлении: "_s);
    co_await std::move(adding);
}

void UnsubscribeScreen::showMassAddToBadEmailsDialog()
{
    auto *dialog = new MassAddDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &MassAddDialog::confirmed, this, [this](const QString &text) {
        MessageBar::show(this, u"Обработка списка..."_s);
        processBatchBadEmails(text);
    });
    dialog->open();
}

QCoro::Task<void> UnsubscribeScreen::importBadEmailsFromFile()
{
    QPointer<UnsubscribeScreen> self(this);
    try {
        const FilePicker picker = g_pickerForTesting ? g_pickerForTesting : FilePicker(&pickWithDialog);
        auto picking = picker(this);
        const std::optional<QString> path = co_await std::move(picking);
        // A missing path means nothing was chosen, and nothing is shown.
        if (!self || !path)
            co_return;
        MessageBar::show(this, u"Чтение и обработка файла..."_s);
        // Reads the file synchronously. An error from picking or reading ends in the catch below
        // with the file-reading message.
        const QString text = DoNotWriteLists::readBadEmailFile(*path);
        co_await processBatchBadEmails(text);
    } catch (const std::exception &error) {
        if (self)
            MessageBar::show(this, u"Ошибка при чтении файла: "_s + errorText(error), MessageBar::Kind::Error);
    }
}

QCoro::Task<void> UnsubscribeScreen::processBatchBadEmails(QString text)
{
    QPointer<UnsubscribeScreen> self(this);
    // Parsing comes before any write, so text without a valid address stores nothing.
    const QList<Unsubscribe> entries = DoNotWriteLists::badEmailEntries(text);
    if (entries.isEmpty()) {
        // Clears the progress message the caller showed before the result appears.
        MessageBar::dismiss(this);
        MessageBar::show(this, u"Не найдено корректных email адресов."_s);
        co_return;
    }
    try {
        co_await DoNotWriteLists::insertBadEmails(entries);
        if (!self)
            co_return;
        // Unlike single changes, the reload is awaited so the success message follows the current
        // lists. self is checked again because the page may go away during the reload.
        co_await refreshUnsubscribes();
        if (!self)
            co_return;
        MessageBar::dismiss(this);
        // The count is the number of parsed entries sent to insertBadEmails.
        MessageBar::show(this, u"Успешно обработано %1 адресов."_s.arg(entries.size()), MessageBar::Kind::Success);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        MessageBar::dismiss(this);
        MessageBar::show(this, u"Ошибка при сохранении: "_s + errorText(error), MessageBar::Kind::Error);
    }
}

void UnsubscribeScreen::confirmRemoveBadEmail(const Unsubscribe &entry)
{
    confirm(u"Удалить из БЭД_ЕМАЙЛ"_s,
            u"Вы уверены, что хотите удалить email \""_s + entry.email + u"\" из списка БЭД_ЕМАЙЛ?"_s,
            [this, entry] { removeBadEmail(entry); });
}

// Bad addresses and unsubscribes are both Unsubscribe entries and share removeEntry.
QCoro::Task<void> UnsubscribeScreen::removeBadEmail(Unsubscribe entry)
{
    auto removing = finishRemoval(DoNotWriteLists::removeEntry(entry), u"Email успешно удален из БЭД_ЕМАЙЛ"_s,
                                  u"Ошибка при удалении: "_s);
    co_await std::move(removing);
}

void UnsubscribeScreen::confirmRemoveUnsubscribe(const Unsubscribe &entry)
{
    confirm(u"Удалить отписку"_s, u"Вы уверены, что хотите удалить отписку для email \""_s + entry.email + u"\"?"_s,
            [this, entry] { removeUnsubscribe(entry); });
}

QCoro::Task<void> UnsubscribeScreen::removeUnsubscribe(Unsubscribe entry)
{
    auto removing = finishRemoval(DoNotWriteLists::removeEntry(entry), u"Отписка успешно удалена"_s,
                                  u"Ошибка при удалении отписки: "_s);
    co_await std::move(removing);
}

QCoro::Task<void> UnsubscribeScreen::syncUnsubscribesFromServer()
{
    // Returns at once while any page's pull is running, since the flag is process-wide.
    if (g_syncRunning)
        co_return;
    // The user may leave the page while the service is slow to answer: everything the pull
    // needs afterwards lives in this frame, and the page itself is not touched again.
    QPointer<QWidget> window(this->window());
    // The known entries are copied into the frame before the first wait, so the pull does not read
    // the page after it starts.
    const QList<Unsubscribe> known = m_unsubscribes;
    setSyncRunning(true);
    // The indicator stays for the whole pull, whatever other message shows meanwhile.
    MessageBar::beginBusy(this, kSyncBusyText, kSyncBarMs);
    std::optional<int> added;
    QString failure;
    try {
        QCoro::Task<int> pulling = DoNotWriteLists::syncFromServer(known);
        added = co_await std::move(pulling);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Cleared whether the pull returned or threw, and before the window check, so the sync buttons
    // come back even when this window has closed.
    setSyncRunning(false);
    if (!window)
        co_return;
    MessageBar::endBusy(window, kSyncBusyText);
    // added stays empty only when the pull threw, so failure holds the error text here.
    if (!added) {
        MessageBar::show(window, u"Ошибка синхронизации: "_s + failure, MessageBar::Kind::Error);
        co_return;
    }
    MessageBar::show(window, u"Синхронизация завершена. Добавлено отписок: %1 email."_s.arg(*added),
                     MessageBar::Kind::Success);
    // Every open page reloads, not only the one that started the pull; the loop runs over a copy
    // of the page list.
    for (UnsubscribeScreen *page : QList<UnsubscribeScreen *>(openPages()))
        page->refreshUnsubscribes();
}

QCoro::Task<void> UnsubscribeScreen::showServiceSettingsDialog()
{
    QPointer<UnsubscribeScreen> self(this);
    // The dialog opens before the key check so it appears at once; the check then tells the dialog
    // whether a key is stored.
    QPointer<UnsubscribeSettingsDialog> dialog = new UnsubscribeSettingsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    UnsubscribeSettingsDialog *raw = dialog.data();
    connect(raw, &UnsubscribeSettingsDialog::confirmed, this,
            [this, raw](const QString &baseUrl, const QString &apiKey) { saveServiceSettings(raw, baseUrl, apiKey); });
    dialog->open();
    try {
        const bool stored = co_await UnsubscribeService::hasApiKey();
        // The screen and the dialog may both be gone by the time hasApiKey answers.
        if (self && dialog)
            dialog->setKeyStored(stored);
    } catch (const std::exception &error) {
        // A failed key check is only logged, and the dialog stays usable.
        if (self)
            Console::print(u"[UnsubscribeScreen] Error reading the unsubscribe service key: "_s + errorText(error));
    }
}

QCoro::Task<void> UnsubscribeScreen::saveServiceSettings(UnsubscribeSettingsDialog *dialogPtr, QString baseUrl,
                                                         QString apiKey)
{
    QPointer<UnsubscribeScreen> self(this);
    QPointer<UnsubscribeSettingsDialog> dialog(dialogPtr);
    // dialogPtr comes straight from the confirmed signal, so it is used directly only before the
    // first wait and afterwards only through the QPointer.
    dialog->setBusy(true);
    try {
        co_await UnsubscribeService::saveSettings(baseUrl, apiKey);
        if (!self)
            co_return;
        if (dialog)
            dialog->accept();
        MessageBar::show(this, u"Настройки сервиса отписок сохранены"_s, MessageBar::Kind::Success);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (dialog)
            dialog->setBusy(false);
        MessageBar::show(this, u"Ошибка при сохранении настроек: "_s + errorText(error), MessageBar::Kind::Error);
    }
}

} // namespace quillora
