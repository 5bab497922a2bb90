/*
 * Tests a screen with three tabs (unsubscribes, blacklist and bad addresses) by working its
 * widgets the way a user would: clicking buttons, typing, answering dialogs, then reading the
 * message bar and the stored rows. Before each test, init points DatabaseService at a new database
 * file in one shared temporary folder, so every test starts empty. The seed helpers write rows
 * through the DAOs, and storedUnsubscribes and storedBlacklist read them back as flat string lists
 * that compare directly with expected lists. The card and label helpers walk the current page of a
 * tab's stacked widget. Failure tests call breakDatabase to make every later database call fail.
 * Sync tests start a peer process that plays the unsubscribe service, either with a canned answer
 * or by never answering.
 */
#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/card.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/main_screen.h"
#include "screens/unsubscribe/address_dialog.h"
#include "screens/unsubscribe/mass_add_dialog.h"
#include "screens/unsubscribe/unsubscribe_screen.h"
#include "screens/unsubscribe/unsubscribe_settings_dialog.h"
#include "platform/credential_store.h"
#include "data/sqlite/database_service.h"
#include "services/account/restricted_account.h"
#include "services/unsubscribe/unsubscribe_service.h"

#include "peer_process.h"
#include "test_support.h"
#include "unsubscribe_peer.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;

// Declaring MessageBar::Kind as a metatype lets it be a QTest data column, as in massAdd_data and
// sync_data, and be read back with QFETCH; initTestCase also registers it at run time.
Q_DECLARE_METATYPE(quillora::MessageBar::Kind)

namespace {

using Tab = UnsubscribeScreen::TabIndex;

// Builds an unsubscribe row in memory. The fixed default creation time is what makes the date
// detail lines in showsTheThreeListsAfterLoading predictable. Going by the expectations, a
// positive campaign id or no campaign puts the row on the unsubscribes tab, while -1 puts it on
// the bad-address tab.
Unsubscribe entry(const QString &email, std::optional<qint64> campaignId, const QString &createdAt = u"2025-02-01T09:00:00.000"_s)
{
    Unsubscribe row;
    row.email = email;
    row.campaignId = campaignId;
    row.createdAt = createdAt;
    return row;
}

// Inserts one row and blocks until the DAO's task ends; the returned id is ignored by every caller
// in this file.
qint64 seedUnsubscribe(const QString &email, std::optional<qint64> campaignId)
{
    return TestSupport::await(UnsubscribeDao().insertUnsubscribe(entry(email, campaignId)));
}

// Adds a row to the address base. With blacklisted false, the address exists in the base but must
// not appear on the blacklist tab; showsTheThreeListsAfterLoading and addToBlacklist rely on this.
qint64 seedBlacklisted(const QString &email, bool blacklisted = true)
{
    EmailAddress row;
    row.email = email;
    row.isBlacklisted = blacklisted;
    row.lastChecked = u"2025-02-03T11:00:00.000"_s;
    row.createdAt = u"2025-02-02T10:00:00.000"_s;
    return TestSupport::await(EmailGroupDao().insertEmailAddress(row));
}

// "email campaign" per stored unsubscribes row, highest id first; "-" for no campaign.
QStringList storedUnsubscribes()
{
    QStringList rows;
    // Rows keep the order the DAO returns. For example, after seeding a row with campaign 3 and
    // then adding a bad address, the list reads the bad address with -1 first and the seeded row
    // with 3 second.
    for (const Unsubscribe &row : TestSupport::await(UnsubscribeDao().getAllUnsubscribes()))
        rows.append(row.email + u' ' + (row.campaignId ? QString::number(*row.campaignId) : u"-"_s));
    return rows;
}

// Keeps only flagged addresses. An address taken off the blacklist drops out of this list but can
// stay in the base, which removeEntries checks separately.
QStringList storedBlacklist()
{
    QStringList rows;
    for (const EmailAddress &row : TestSupport::await(EmailGroupDao().getAllEmailAddresses())) {
        if (row.isBlacklisted)
            rows.append(row.email);
    }
    return rows;
}

// With no message bar under the widget yet, returns a default message whose text is empty; tests
// use that empty text to show that nothing was announced.
MessageBar::Message lastMessage(QWidget *widget)
{
    MessageBar *bar = MessageBar::find(widget);
    return bar ? bar->current() : MessageBar::Message{};
}

// Polls for up to ten seconds but looks only at the current message, so a message that was already
// replaced is never seen; massAdd and importFromFile read the bar's history for earlier steps.
bool waitForMessage(QWidget *widget, const QString &text)
{
    return QTest::qWaitFor([&] { return lastMessage(widget).text == text; }, 10000);
}

// The entry cards of a page, those waiting for deletion left out.
QList<Card *> entryCards(QWidget *page)
{
    QList<Card *> cards;
    // Reads the card's own hidden flag instead of asking whether it is on screen. Cards on a tab
    // that is not current therefore still count.
    for (Card *card : page->findChildren<Card *>()) {
        if (card->property("entry").toBool() && !card->testAttribute(Qt::WA_WState_Hidden))
            cards.append(card);
    }
    return cards;
}

// Finds the title by its role property rather than by object name. A card without such a label
// gives an empty title, which matches no address in card().
QString entryTitle(QWidget *card)
{
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->property("role").toString() == u"entryTitle")
            return label->text();
    }
    return {};
}

// Returns the tab's page itself, which is the stacked widget holding that tab's loading, error,
// empty or list page.
QWidget *tabPage(UnsubscribeScreen &screen, int tab) { return screen.tabs()->widget(tab); }

QWidget *currentPage(UnsubscribeScreen &screen, int tab)
{
    // The current widget changes when loading ends or a list becomes empty, so the helpers ask for
    // it each time instead of keeping a pointer.
    return qobject_cast<QStackedWidget *>(tabPage(screen, tab))->currentWidget();
}

// The titles of the entry cards the tab shows, top to bottom.
QStringList cardTitles(UnsubscribeScreen &screen, int tab)
{
    // Cards added to a shown list are shown by a queued event.
    QCoreApplication::processEvents();
    // Builds titles top to bottom in the order entryCards returns the cards.
    QStringList titles;
    for (Card *card : entryCards(currentPage(screen, tab))) {
        // Visibility is measured against the page, so a card inside a hidden part of the page is
        // skipped whether or not the tab is current; search filtering shows up here.
        if (card->isVisibleTo(currentPage(screen, tab)))
            titles.append(entryTitle(card));
    }
    return titles;
}

QStringList cardDetails(UnsubscribeScreen &screen, int tab)
{
    // Concatenates the detail lines of every entry card with no separator between cards, so a card
    // with one line and a card with two cannot be told apart except by the total.
    QStringList details;
    for (Card *card : entryCards(currentPage(screen, tab))) {
        for (QLabel *label : card->findChildren<QLabel *>(u"entryDetail"_s))
            details.append(label->text());
    }
    return details;
}

QWidget *card(UnsubscribeScreen &screen, int tab, const QString &email)
{
    // Returns the first entry card on the current page whose title equals the address, or nullptr;
    // removeEntries polls until a removed card gives nullptr.
    for (Card *item : entryCards(currentPage(screen, tab))) {
        if (entryTitle(item) == email)
            return item;
    }
    return nullptr;
}

// The texts of the labels the tab shows now.
QStringList shownTexts(UnsubscribeScreen &screen, int tab)
{
    // Processes events for the same reason as cardTitles, so labels shown by queued events are
    // counted.
    QCoreApplication::processEvents();
    QStringList texts;
    QWidget *page = currentPage(screen, tab);
    // A page that is itself a label has no label children, so its own text is the whole answer;
    // the load-failure and empty checks compare against such single-entry lists.
    if (auto *only = qobject_cast<QLabel *>(page))
        return {only->text()};
    for (QLabel *label : page->findChildren<QLabel *>()) {
        // Empty labels are skipped so that text-less labels do not add blank strings to the
        // compared lists.
        if (label->isVisibleTo(page) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

QStringList shownButtons(UnsubscribeScreen &screen, int tab)
{
    // Collects visible button texts in child order; the expected lists in
    // showsTheThreeListsAfterLoading and emptyStates depend on that order.
    QStringList texts;
    QWidget *page = currentPage(screen, tab);
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(page))
            texts.append(button->text());
    }
    return texts;
}

QPushButton *shownButton(UnsubscribeScreen &screen, int tab, const QString &text)
{
    // Finds a button by its text among the buttons that are visible on the tab's current page; a
    // hidden button with the same text is passed over and the result is nullptr.
    QWidget *page = currentPage(screen, tab);
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(page) && button->text() == text)
            return button;
    }
    return nullptr;
}

// Searches the tab's stacked widget recursively, so the field is found whichever page is current;
// emptyStates uses this to check that the field is hidden when the list is empty.
QLineEdit *searchField(UnsubscribeScreen &screen, int tab) { return tabPage(screen, tab)->findChild<QLineEdit *>(u"searchField"_s); }

QPushButton *dialogButton(QWidget *dialog, const QString &text)
{
    // Matches on the exact text and ignores visibility, returning the first match in child order.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A database path that cannot be opened: its folder is a file.
QString brokenDatabasePath(const QTemporaryDir &dir)
{
    // Writes a plain file, then returns a path that treats that file as a folder, so opening a
    // database at the path fails.
    const QString file = dir.filePath(u"not-a-folder"_s);
    TestSupport::writeFile(file, "x");
    return file + u"/quillora.db"_s;
}

} // namespace

// Each test runs on its own database file, and the slot order follows the screen's features:
// loading, empty and failed states, search, paging, adding, removing, sync with the service,
// service settings, and the main-window tab.
class TestUnsubscribeScreen : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run, and every test's database and import files go inside it.
    QTemporaryDir m_dir;
    // Numbers the database files, so the first test uses screen-1.db, the next screen-2.db, and so
    // on.
    int m_file = 0;
    // The current test's database path, which repairDatabase switches back to after breakDatabase.
    QString m_databasePath;

    // Sizes the screen to 900×700 and waits, with qWaitFor's default timeout, for loading to end.
    // A timeout only prints a warning, so the test goes on and its own checks report what is
    // wrong. The final event pass runs the queued events that show the new cards.
    std::unique_ptr<UnsubscribeScreen> openScreen()
    {
        auto screen = std::make_unique<UnsubscribeScreen>();
        screen->resize(900, 700);
        screen->show();
        if (!QTest::qWaitFor([&] { return !screen->isLoading(); }))
            qWarning("the lists did not load");
        QCoreApplication::processEvents();
        return screen;
    }

    // Closes the open connection before changing the path, so the next database call opens the
    // broken path and fails. Without the close, an open connection might keep serving the old
    // file.
    void breakDatabase()
    {
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(brokenDatabasePath(m_dir));
    }

    // Same order as breakDatabase, close then set the path. init calls this with a new path, which
    // is how each test gets an empty database.
    void repairDatabase()
    {
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(m_databasePath);
    }

    // Opens the confirmation of the card's remove button and presses "Удалить" or "Отмена".
    QString answerConfirmation(UnsubscribeScreen &screen, int tab, const QString &email, bool confirm)
    {
        QWidget *item = card(screen, tab, email);
        if (!item)
            return u"(no card for %1)"_s.arg(email);
        item->findChild<QToolButton *>(u"removeButton"_s)->click();
        auto *box = openDialog<QMessageBox>(&screen);
        if (!box)
            return u"(no confirmation)"_s;
        // For the unsubscribes tab this gives, for example, "Удалить отписку | Вы уверены, …",
        // which removeEntries_data spells out for each tab.
        const QString text = box->windowTitle() + u" | "_s + box->text();
        dialogButton(box, confirm ? u"Удалить"_s : u"Отмена"_s)->click();
        return text;
    }

private slots:
    void initTestCase()
    {
        // Runtime registration, alongside the Q_DECLARE_METATYPE above, for Kind values carried in
        // data rows.
        qRegisterMetaType<MessageBar::Kind>();
    }

    void init()
    {
        // Restores the 30 s timeout that syncRunsOnceAndGivesUpOnASilentService lowers to 500 ms.
        UnsubscribeService::setTimeout(std::chrono::milliseconds(30000));
        // Clears any file picker an import test installed, so later tests do not get a picker
        // returning a stale path.
        UnsubscribeScreen::setFilePickerForTesting({});
        // Removes both account settings, so a restriction set by restrictedAccount does not carry
        // over to later tests.
        SettingsStore::remove(u"user_email"_s);
        SettingsStore::remove(RestrictedAccount::emailKey());
        // Pre-increment makes the first file screen-1.db; the name is set before repairDatabase
        // switches to it.
        m_databasePath = m_dir.filePath(u"screen-%1.db"_s.arg(++m_file));
        repairDatabase();
    }

    void showsTheThreeListsAfterLoading()
    {
        seedUnsubscribe(u"first@example.com"_s, 4);
        seedUnsubscribe(u"bad@example.com"_s, -1);
        seedUnsubscribe(u"service@example.com"_s, std::nullopt);
        seedBlacklisted(u"black@example.com"_s);
        seedBlacklisted(u"plain@example.com"_s, false);

        // Not opened through openScreen, so the loading state can be seen before the event loop
        // runs.
        auto screen = std::make_unique<UnsubscribeScreen>();
        screen->show();
        // Right after show the screen is already loading and every tab shows a progress bar, so
        // loading starts without waiting for the event loop and ends asynchronously.
        QVERIFY(screen->isLoading());
        for (int tab : {0, 1, 2})
            QVERIFY(currentPage(*screen, tab)->findChild<QProgressBar *>());
        QVERIFY(QTest::qWaitFor([&] { return !screen->isLoading(); }));
        QCoreApplication::processEvents();

        QCOMPARE(screen->tabs()->tabText(0), u"Отписки"_s);
        QCOMPARE(screen->tabs()->tabText(1), u"Черный список"_s);
        QCOMPARE(screen->tabs()->tabText(2), u"БЭД_ЕМАЙЛ"_s);
        // Rows with campaign 4 or no campaign land here, newest first, so the row with no
        // campaign, seeded later, comes first. The -1 row goes to the bad-address tab.
        QCOMPARE(cardTitles(*screen, Tab::UnsubscribesTab), (QStringList{u"service@example.com"_s, u"first@example.com"_s}));
        QCOMPARE(cardDetails(*screen, Tab::UnsubscribesTab),
                 (QStringList{u"Дата отписки: 01.02.2025 09:00"_s, u"Кампания ID: 4"_s,
                              u"Дата отписки: 01.02.2025 09:00"_s}));
        // The address seeded with the flag cleared is missing here even though it is in the base.
        QCOMPARE(cardTitles(*screen, Tab::BlacklistTab), QStringList{u"black@example.com"_s});
        QCOMPARE(cardDetails(*screen, Tab::BlacklistTab),
                 (QStringList{u"Последняя проверка: 03.02.2025 11:00"_s, u"Добавлен: 02.02.2025 10:00"_s}));
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab), QStringList{u"bad@example.com"_s});
        QCOMPARE(cardDetails(*screen, Tab::BadEmailsTab),
                 (QStringList{u"Статус: БЭД_ЕМАЙЛ"_s, u"Добавлен: 01.02.2025 09:00"_s}));
        // With entries, the bad-address tab shows short button labels; the empty-state page in
        // emptyStates shows longer ones.
        QCOMPARE(shownButtons(*screen, Tab::BadEmailsTab),
                 (QStringList{u"Добавить"_s, u"Списком (текст)"_s, u"Из файла (.txt)"_s}));
        QCOMPARE(shownButtons(*screen, Tab::BlacklistTab), QStringList{u"Добавить в черный список"_s});
        QVERIFY(searchField(*screen, Tab::UnsubscribesTab)->isVisibleTo(screen.get()));
    }

    // One row per tab: its empty-page texts and the buttons that page offers. The unsubscribes tab
    // offers no add button.
    void emptyStates_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("unsubscribes")
            << int(Tab::UnsubscribesTab)
            << QStringList{u"Нет отписок"_s, u"Отписки появятся автоматически при переходе по ссылке отписки в письмах"_s}
            << QStringList{};
        QTest::newRow("blacklist") << int(Tab::BlacklistTab) << QStringList{u"Черный список пуст"_s}
                                   << QStringList{u"Добавить в черный список"_s};
        QTest::newRow("bad addresses") << int(Tab::BadEmailsTab) << QStringList{u"Список БЭД_ЕМАЙЛ пуст"_s}
                                       << QStringList{u"Добавить БЭД_ЕМАЙЛ"_s, u"Массовое добавление (списком)"_s,
                                                      u"Импорт из файла (.txt)"_s};
    }

    // The search field must be hidden when a tab has nothing to search.
    void emptyStates()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        auto screen = openScreen();
        QCOMPARE(shownTexts(*screen, tab), texts);
        QCOMPARE(shownButtons(*screen, tab), buttons);
        QVERIFY(!searchField(*screen, tab)->isVisibleTo(screen.get()));
    }

    // Breaking the database before the screen opens makes the first load fail, and every tab shows
    // the same error text.
    void loadFailureShowsInEveryTabUntilARefreshSucceeds()
    {
        breakDatabase();
        auto screen = openScreen();
        for (int tab : {0, 1, 2})
            QCOMPARE(shownTexts(*screen, tab), QStringList{u"Ошибка загрузки данных"_s});

        repairDatabase();
        // The bad row is seeded only after the repair, so the refresh must read the repaired
        // database.
        seedUnsubscribe(u"back@example.com"_s, -1);
        screen->findChild<QToolButton *>(u"refreshButton"_s)->click();
        // Refresh is asynchronous, so the test polls. The unsubscribes tab then shows its empty
        // text, which means the error page was cleared there as well.
        QVERIFY(QTest::qWaitFor([&] { return cardTitles(*screen, Tab::BadEmailsTab) == QStringList{u"back@example.com"_s}; }));
        QCOMPARE(shownTexts(*screen, Tab::UnsubscribesTab).value(0), u"Нет отписок"_s);
    }

    // Checks the toolbar buttons' tooltips and that a label with the screen's title exists
    // somewhere among its children.
    void topBarActions()
    {
        auto screen = openScreen();
        QCOMPARE(screen->findChild<QToolButton *>(u"refreshButton"_s)->toolTip(), u"Обновить список из локальной базы"_s);
        QCOMPARE(screen->findChild<QToolButton *>(u"syncButton"_s)->toolTip(), u"Синхронизировать с сервером"_s);
        QVERIFY(screen->findChildren<QLabel *>().size() > 0);
        bool titled = false;
        for (QLabel *label : screen->findChildren<QLabel *>())
            titled = titled || label->text() == u"Отписки и черный список"_s;
        QVERIFY(titled);
    }

    // The comparison is case-sensitive: a user email that differs from the restricted one only in
    // letter case is not restricted, and an empty restriction restricts nobody.
    void restrictedAccount_data()
    {
        QTest::addColumn<QString>("userEmail");
        QTest::addColumn<QString>("restricted");
        QTest::addColumn<bool>("canAdd");
        QTest::newRow("the restricted account") << u"boss@firm.ru"_s << u"boss@firm.ru"_s << false;
        QTest::newRow("letter case differs") << u"Boss@firm.ru"_s << u"boss@firm.ru"_s << true;
        QTest::newRow("another account") << u"clerk@firm.ru"_s << u"boss@firm.ru"_s << true;
        QTest::newRow("no restriction set") << u"boss@firm.ru"_s << QString() << true;
    }

    // Both settings are written before openScreen because isRestrictedUser is read from the shown
    // screen right away.
    void restrictedAccount()
    {
        QFETCH(QString, userEmail);
        QFETCH(QString, restricted);
        QFETCH(bool, canAdd);
        SettingsStore::setString(u"user_email"_s, userEmail);
        SettingsStore::setString(RestrictedAccount::emailKey(), restricted);

        auto screen = openScreen();
        QCOMPARE(screen->isRestrictedUser(), !canAdd);
        QCOMPARE(shownButtons(*screen, Tab::BlacklistTab).contains(u"Добавить в черный список"_s), canAdd);

        // Entries are seeded after the screen opens and loaded with refreshUnsubscribes, so the
        // button rule is checked on the empty page and again on the list page.
        seedBlacklisted(u"one@example.com"_s);
        seedBlacklisted(u"two@example.com"_s);
        TestSupport::await(screen->refreshUnsubscribes());
        QCOMPARE(shownButtons(*screen, Tab::BlacklistTab).contains(u"Добавить в черный список"_s), canAdd);
        // Every other tab works unchanged, and removing stays possible.
        QCOMPARE(shownButtons(*screen, Tab::BadEmailsTab).size(), 3);
        // A restricted user can still remove: the confirmation is accepted and the stored
        // blacklist loses one of its two entries.
        answerConfirmation(*screen, Tab::BlacklistTab, u"one@example.com"_s, true);
        QVERIFY(waitForMessage(screen.get(), u"Email успешно удален из черного списка"_s));
        QCOMPARE(storedBlacklist(), QStringList{u"two@example.com"_s});
    }

    // The query matches case-insensitively and anywhere in the address: upper-case ANNA finds an
    // address starting with anna and one with anna inside its domain.
    void searchCoversAllTabs()
    {
        for (const QString &email : {u"anna@mail.ru"_s, u"boris@mail.ru"_s})
            seedUnsubscribe(email, 1);
        for (const QString &email : {u"info@anna-shop.ru"_s, u"sales@shop.ru"_s})
            seedUnsubscribe(email, -1);
        seedBlacklisted(u"black@example.com"_s);
        auto screen = openScreen();

        type(searchField(*screen, Tab::UnsubscribesTab), u"ANNA"_s);
        QCOMPARE(screen->searchQuery(), u"ANNA"_s);
        QCOMPARE(cardTitles(*screen, Tab::UnsubscribesTab), QStringList{u"anna@mail.ru"_s});
        // One query for the three tabs.
        screen->tabs()->setCurrentIndex(Tab::BadEmailsTab);
        QCOMPARE(searchField(*screen, Tab::BadEmailsTab)->text(), u"ANNA"_s);
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab), QStringList{u"info@anna-shop.ru"_s});
        QVERIFY(cardTitles(*screen, Tab::BlacklistTab).isEmpty());
        // The blacklist has an entry but none matches, so it shows the no-results text; a tab with
        // matches must not show it.
        QVERIFY(shownTexts(*screen, Tab::BlacklistTab).contains(u"Поиск не дал результатов"_s));
        QVERIFY(!shownTexts(*screen, Tab::BadEmailsTab).contains(u"Поиск не дал результатов"_s));

        // The clear action belongs to the field's line edit and is visible only while the query is
        // non-empty. Triggering it empties the query for every tab.
        auto *clear = searchField(*screen, Tab::BadEmailsTab)->findChild<QAction *>(u"clearSearchAction"_s);
        QVERIFY(clear->isVisible());
        clear->trigger();
        QCOMPARE(screen->searchQuery(), QString());
        QCOMPARE(searchField(*screen, Tab::UnsubscribesTab)->text(), QString());
        QVERIFY(!clear->isVisible());
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab).size(), 2);

        // A query of blanks is no query.
        type(searchField(*screen, Tab::BlacklistTab), u"   "_s);
        QCOMPARE(screen->searchQuery(), QString());
        QCOMPARE(cardTitles(*screen, Tab::UnsubscribesTab).size(), 2);
        QCOMPARE(cardTitles(*screen, Tab::BlacklistTab), QStringList{u"black@example.com"_s});
    }

    // Paging test: only kItemBatch cards are made at first, and scrolling to the bottom adds more.
    void longListsGrowAsTheyAreScrolled()
    {
        QList<Unsubscribe> rows;
        for (int i = 0; i < 250; ++i)
            rows.append(entry(u"bad-%1@example.com"_s.arg(i, 3, 10, QLatin1Char('0')), -1));
        TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes(rows));
        auto screen = openScreen();
        screen->tabs()->setCurrentIndex(Tab::BadEmailsTab);
        // Newest first, so the first card is the last inserted row, bad-249.
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab).size(), int(UnsubscribeScreen::kItemBatch));
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab).first(), u"bad-249@example.com"_s);

        QScrollBar *bar = tabPage(*screen, Tab::BadEmailsTab)->findChild<QScrollArea *>(u"entryList"_s)->verticalScrollBar();
        // Expecting 200 and then 250 after scrolls that started from kItemBatch cards holds only
        // if kItemBatch is 100. The final scroll adds just the 50 rows that are left.
        for (int expected : {200, 250}) {
            // Lets the layout take in the latest cards first, so the scroll bar's maximum is the
            // new bottom before it is set.
            QCoreApplication::processEvents();
            bar->setValue(bar->maximum());
            QVERIFY(QTest::qWaitFor([&] { return cardTitles(*screen, Tab::BadEmailsTab).size() == expected; }));
        }
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab).last(), u"bad-000@example.com"_s);

        // The search runs over the whole list, not over the cards made so far.
        type(searchField(*screen, Tab::BadEmailsTab), u"BAD-00"_s);
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab).size(), 10);
        QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab).last(), u"bad-000@example.com"_s);
    }

    // Blank-only input is treated as empty, a missing @ gives the format error, blanks around an
    // address are trimmed, and an address already in the base but not flagged becomes blacklisted
    // without a duplicate.
    void addToBlacklist_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fieldError");
        QTest::addColumn<QStringList>("blacklist");
        QTest::newRow("empty") << QString() << u"Email адрес обязателен"_s << QStringList{};
        QTest::newRow("blanks only") << u"   "_s << u"Email адрес обязателен"_s << QStringList{};
        QTest::newRow("no at sign") << u"user.example.com"_s << u"Неверный формат email адреса"_s << QStringList{};
        QTest::newRow("new address") << u"new@example.com"_s << QString() << QStringList{u"new@example.com"_s};
        QTest::newRow("blanks around are dropped") << u"  spaced@example.com "_s << QString()
                                                   << QStringList{u"spaced@example.com"_s};
        QTest::newRow("address already in the base") << u"known@example.com"_s << QString()
                                                     << QStringList{u"known@example.com"_s};
    }

    void addToBlacklist()
    {
        QFETCH(QString, typed);
        QFETCH(QString, fieldError);
        QFETCH(QStringList, blacklist);
        // The unflagged known row exists in every case, so the expected blacklist stays empty in
        // the error rows.
        seedBlacklisted(u"known@example.com"_s, false);
        auto screen = openScreen();
        click(shownButton(*screen, Tab::BlacklistTab, u"Добавить в черный список"_s));
        // The dialog deletes itself once closed, so a QPointer is kept, and it turns null instead
        // of dangling.
        QPointer<AddressDialog> dialog = openDialog<AddressDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Добавить в черный список"_s);
        type(dialog->field()->lineEdit(), typed);
        click(dialogButton(dialog, u"Добавить"_s));
        // When validation fails, the dialog stays open with the field's error and no bar message
        // is sent.
        if (!fieldError.isEmpty()) {
            QCOMPARE(dialog->field()->error(), fieldError);
            QVERIFY(dialog->isVisible());
            QCOMPARE(lastMessage(screen.get()).text, QString());
            return;
        }
        QVERIFY(waitForMessage(screen.get(), u"Email успешно добавлен в черный список"_s));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        // The dialog deletes itself once closed.
        QVERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(storedBlacklist(), blacklist);
        // The stored list is checked first, then the test polls until the cards match it, since
        // the tab refreshes asynchronously.
        QVERIFY(QTest::qWaitFor([&] { return cardTitles(*screen, Tab::BlacklistTab) == blacklist; }));
    }

    // By keyboard: the dialog opens on its field; after Tab has run past "Отмена", Enter in
    // the field still adds and Escape still cancels.
    void addWithTheKeyboard_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("stored");
        QTest::newRow("blacklist, Enter") << int(Tab::BlacklistTab) << u"Добавить в черный список"_s
                                          << int(Qt::Key_Return) << true;
        QTest::newRow("blacklist, Escape") << int(Tab::BlacklistTab) << u"Добавить в черный список"_s
                                           << int(Qt::Key_Escape) << false;
        QTest::newRow("bad address, Enter") << int(Tab::BadEmailsTab) << u"Добавить БЭД_ЕМАЙЛ"_s
                                            << int(Qt::Key_Return) << true;
        QTest::newRow("bad address, Escape") << int(Tab::BadEmailsTab) << u"Добавить БЭД_ЕМАЙЛ"_s
                                             << int(Qt::Key_Escape) << false;
    }

    // The same keyboard path is run for both add dialogs; the pressing is left to the driver
    // helper.
    void addWithTheKeyboard()
    {
        QFETCH(int, tab);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(bool, stored);
        auto screen = openScreen();
        click(shownButton(*screen, tab, button));
        // The dialog deletes itself once closed.
        QPointer<AddressDialog> dialog = openDialog<AddressDialog>(screen.get());
        QVERIFY(dialog);
        QLineEdit *field = dialog->field()->lineEdit();
        // Focus lands on the field after the dialog is shown through events, hence the retrying
        // compare.
        QTRY_COMPARE(dialog->focusWidget(), static_cast<QWidget *>(field));
        type(field, u"typed@example.com"_s);
        tabPastTheButtonsThenPress(dialog, field, Qt::Key(key));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // A bad address added by hand is stored as an unsubscribe row, so the bad-address case
        // looks in the unsubscribes table, while the blacklist case looks in the blacklist.
        const auto isStored = [&] {
            const QStringList list = tab == int(Tab::BlacklistTab) ? storedBlacklist() : storedUnsubscribes();
            return list.join(u' ').contains(u"typed@example.com"_s);
        };
        if (stored) {
            QTRY_VERIFY(isStored());
        } else {
            // After Escape there is nothing to wait for, so a short fixed pause gives any stray
            // asynchronous save time to show up before absence is asserted.
            QTest::qWait(100);
            QVERIFY(!isStored());
        }
    }

    // The database is broken after the screen has loaded, so only the add fails.
    void addToBlacklistFailureKeepsTheDialog()
    {
        auto screen = openScreen();
        breakDatabase();
        screen->showAddToBlacklistDialog();
        auto *dialog = openDialog<AddressDialog>(screen.get());
        type(dialog->field()->lineEdit(), u"x@example.com"_s);
        click(dialogButton(dialog, u"Добавить"_s));
        QVERIFY(QTest::qWaitFor(
            [&] { return lastMessage(screen.get()).text.startsWith(u"Ошибка при добавлении в черный список: "_s); }));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        // On failure the dialog stays open with the typed text, and its add button is enabled
        // again so the user can retry.
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->field()->text(), u"x@example.com"_s);
        QVERIFY(dialogButton(dialog, u"Добавить"_s)->isEnabled());
    }

    // An address that is already an unsubscribe keeps its campaign 3 and gets no new -1 row, but
    // the success message is the same.
    void addOneBadEmail_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("new") << u"bad@example.com"_s << QStringList{u"bad@example.com -1"_s, u"unsub@example.com 3"_s};
        QTest::newRow("trimmed") << u" bad@example.com  "_s
                                 << QStringList{u"bad@example.com -1"_s, u"unsub@example.com 3"_s};
        // Already an unsubscribe: the same green bar, the row unchanged.
        QTest::newRow("already listed") << u"unsub@example.com"_s << QStringList{u"unsub@example.com 3"_s};
    }

    void addOneBadEmail()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, rows);
        seedUnsubscribe(u"unsub@example.com"_s, 3);
        auto screen = openScreen();
        click(shownButton(*screen, Tab::BadEmailsTab, u"Добавить БЭД_ЕМАЙЛ"_s));
        auto *dialog = openDialog<AddressDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Добавить БЭД_ЕМАЙЛ"_s);
        type(dialog->field()->lineEdit(), typed);
        click(dialogButton(dialog, u"Добавить"_s));
        QVERIFY(waitForMessage(screen.get(), u"Email успешно добавлен в БЭД_ЕМАЙЛ"_s));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        // Rows are compared in full, so a second row for the same address would fail the "already
        // listed" case.
        QCOMPARE(storedUnsubscribes(), rows);
    }

    // Worked case: of six lines, one is blank and one is not an address, so 4 are counted; the
    // duplicate and the existing old address are included. Only the two new addresses get -1 rows,
    // stored once each, and the old row keeps campaign 2. With no usable line, the message is
    // plain and nothing is stored.
    void massAdd_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<MessageBar::Kind>("kind");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("lines with noise")
            << u"  a@example.com \n\nnot an address\nb@example.com\na@example.com\nold@example.com"_s
            << u"Успешно обработано 4 адресов."_s << MessageBar::Kind::Success
            << QStringList{u"b@example.com -1"_s, u"a@example.com -1"_s, u"old@example.com 2"_s};
        QTest::newRow("nothing usable") << u"one\n  \ntwo"_s << u"Не найдено корректных email адресов."_s
                                        << MessageBar::Kind::Plain << QStringList{u"old@example.com 2"_s};
    }

    void massAdd()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, message);
        QFETCH(MessageBar::Kind, kind);
        QFETCH(QStringList, rows);
        seedUnsubscribe(u"old@example.com"_s, 2);
        auto screen = openScreen();
        click(shownButton(*screen, Tab::BadEmailsTab, u"Массовое добавление (списком)"_s));
        QPointer<MassAddDialog> dialog = openDialog<MassAddDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Массовое добавление БЭД_ЕМАЙЛ"_s);
        // The pasted text field is capped at 300 px high, so a long paste cannot push the buttons
        // out of the dialog.
        QVERIFY(dialog->textField()->maximumHeight() <= 300);
        dialog->textField()->setPlainText(pasted);
        click(dialogButton(dialog, u"Добавить"_s));
        // The dialog deletes itself once closed.
        QVERIFY(!dialog || !dialog->isVisible());
        QVERIFY(waitForMessage(screen.get(), message));
        QCOMPARE(lastMessage(screen.get()).kind, kind);
        QCOMPARE(storedUnsubscribes(), rows);
        if (kind == MessageBar::Kind::Success) {
            // The next-to-last bar message is the plain progress text, so progress is announced
            // before the result.
            const QList<MessageBar::Message> history = MessageBar::find(screen.get())->history();
            QCOMPARE(history.at(history.size() - 2).text, u"Обработка списка..."_s);
            QCOMPARE(history.at(history.size() - 2).kind, MessageBar::Kind::Plain);
            // The refresh was awaited before the bar: the list is already there.
            QCOMPARE(cardTitles(*screen, Tab::BadEmailsTab), (QStringList{u"b@example.com"_s, u"a@example.com"_s}));
        }
    }

    // Pressing add with nothing pasted only closes the dialog and never creates a message bar.
    void massAddWithEmptyFieldOnlyCloses()
    {
        auto screen = openScreen();
        screen->showMassAddToBadEmailsDialog();
        QPointer<MassAddDialog> dialog = openDialog<MassAddDialog>(screen.get());
        click(dialogButton(dialog, u"Добавить"_s));
        // The dialog deletes itself once closed.
        QVERIFY(!dialog || !dialog->isVisible());
        QTest::qWait(100);
        QCOMPARE(MessageBar::find(screen.get()), nullptr);
    }

    // Called directly and awaited, with the database broken after loading, so the save fails and
    // its error message becomes the last one shown.
    void massAddFailure()
    {
        auto screen = openScreen();
        breakDatabase();
        TestSupport::await(screen->processBatchBadEmails(u"a@example.com"_s));
        QVERIFY(lastMessage(screen.get()).text.startsWith(u"Ошибка при сохранении: "_s));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
    }

    void importFromFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("rows");
        // A UTF-8 byte order mark and CRLF endings with a blank line still yield exactly two
        // addresses, stored newest first.
        QTest::newRow("txt") << u"bad.txt"_s << QByteArray("\xEF\xBB\xBF" "x@example.com\r\n\r\ny@example.com\r\n")
                             << u"Успешно обработано 2 адресов."_s
                             << QStringList{u"y@example.com -1"_s, u"x@example.com -1"_s};
        // The header line has no address and is dropped. The data line is stored whole, including
        // the part after the semicolon, so lines are not split into columns.
        QTest::newRow("csv lines taken whole") << u"bad.csv"_s << QByteArray("email;name\nz@example.com;Зоя\n")
                                               << u"Успешно обработано 1 адресов."_s
                                               << QStringList{u"z@example.com;Зоя -1"_s};
        QTest::newRow("no address") << u"empty.txt"_s << QByteArray("nothing here\n")
                                    << u"Не найдено корректных email адресов."_s << QStringList{};
    }

    void importFromFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(QStringList, rows);
        const QString path = m_dir.filePath(name);
        TestSupport::writeFile(path, content);
        // Replaces the file dialog with a coroutine that returns the written path at once, so the
        // import runs without any window.
        UnsubscribeScreen::setFilePickerForTesting(
            [path](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return path; });
        auto screen = openScreen();
        click(shownButton(*screen, Tab::BadEmailsTab, u"Импорт из файла (.txt)"_s));
        QVERIFY(waitForMessage(screen.get(), message));
        QCOMPARE(storedUnsubscribes(), rows);
        const QList<MessageBar::Message> history = MessageBar::find(screen.get())->history();
        // The progress message comes just before the result, as in massAdd.
        QCOMPARE(history.at(history.size() - 2).text, u"Чтение и обработка файла..."_s);
    }

    void importFromFileProblems_data()
    {
        // Problem codes: 0 for a cancelled picker returning no path, 1 for a path to a file that
        // does not exist, and 2 for a picker that throws AppError.
        QTest::addColumn<int>("problem");
        QTest::newRow("cancelled") << 0;
        QTest::newRow("missing file") << 1;
        QTest::newRow("dialog failed") << 2;
    }

    void importFromFileProblems()
    {
        QFETCH(int, problem);
        const QString missing = m_dir.filePath(u"gone.txt"_s);
        UnsubscribeScreen::setFilePickerForTesting([problem, missing](QWidget *) -> QCoro::Task<std::optional<QString>> {
            if (problem == 2)
                throw AppError(u"диалог не открылся"_s);
            if (problem == 1)
                co_return missing;
            co_return std::nullopt;
        });
        auto screen = openScreen();
        TestSupport::await(screen->importBadEmailsFromFile());
        // A cancel is silent: no bar is ever created.
        if (problem == 0) {
            QCOMPARE(MessageBar::find(screen.get()), nullptr);
        } else {
            // A missing file gives the prefix, the path, ": " and a reason that is not fixed, so
            // only the start is compared. A thrown error gives the prefix followed by its message.
            const QString expected = problem == 1 ? u"Ошибка при чтении файла: "_s + missing + u": "_s
                                                  : u"Ошибка при чтении файла: диалог не открылся"_s;
            QVERIFY2(lastMessage(screen.get()).text.startsWith(expected), qPrintable(lastMessage(screen.get()).text));
            QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        }
        // Every problem leaves the table empty.
        QVERIFY(storedUnsubscribes().isEmpty());
    }

    void removeEntries_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("message");
        QTest::newRow("unsubscribe") << int(Tab::UnsubscribesTab) << u"unsub@example.com"_s
                                     << u"Удалить отписку | Вы уверены, что хотите удалить отписку для email \"unsub@example.com\"?"_s
                                     << u"Отписка успешно удалена"_s;
        QTest::newRow("bad address")
            << int(Tab::BadEmailsTab) << u"bad@example.com"_s
            << u"Удалить из БЭД_ЕМАЙЛ | Вы уверены, что хотите удалить email \"bad@example.com\" из списка БЭД_ЕМАЙЛ?"_s
            << u"Email успешно удален из БЭД_ЕМАЙЛ"_s;
        QTest::newRow("blacklisted")
            << int(Tab::BlacklistTab) << u"black@example.com"_s
            << u"Удалить из черного списка | Вы уверены, что хотите удалить email \"black@example.com\" из черного списка?"_s
            << u"Email успешно удален из черного списка"_s;
    }

    // Seeds one row for each tab: a campaign unsubscribe, a bad address and a blacklisted address.
    void removeEntries()
    {
        QFETCH(int, tab);
        QFETCH(QString, email);
        QFETCH(QString, question);
        QFETCH(QString, message);
        seedUnsubscribe(u"unsub@example.com"_s, 8);
        seedUnsubscribe(u"bad@example.com"_s, -1);
        seedBlacklisted(u"black@example.com"_s);
        auto screen = openScreen();

        // Cancelling returns the same question, shows no bar and leaves all 3 stored rows (2
        // unsubscribe rows and 1 blacklisted address).
        QCOMPARE(answerConfirmation(*screen, tab, email, false), question);
        QTest::qWait(50);
        QCOMPARE(MessageBar::find(screen.get()), nullptr);
        QCOMPARE(storedUnsubscribes().size() + storedBlacklist().size(), 3);

        QCOMPARE(answerConfirmation(*screen, tab, email, true), question);
        QVERIFY(waitForMessage(screen.get(), message));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        // The card leaves the list asynchronously, so the test polls until card() finds nothing.
        QVERIFY(QTest::qWaitFor([&] { return card(*screen, tab, email) == nullptr; }));
        QVERIFY(!storedUnsubscribes().join(u' ').contains(email));
        QVERIFY(!storedBlacklist().contains(email));
        // A blacklisted address leaves the list, not the address base.
        if (tab == Tab::BlacklistTab)
            QVERIFY(TestSupport::await(EmailGroupDao().getEmailAddressByEmail(email)).has_value());
    }

    void removeFailures_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("unsubscribe") << int(Tab::UnsubscribesTab) << u"unsub@example.com"_s << u"Ошибка при удалении отписки: "_s;
        QTest::newRow("bad address") << int(Tab::BadEmailsTab) << u"bad@example.com"_s << u"Ошибка при удалении: "_s;
        QTest::newRow("blacklisted") << int(Tab::BlacklistTab) << u"black@example.com"_s
                                     << u"Ошибка при удалении из черного списка: "_s;
    }

    // The database breaks after loading, so the confirmed removal fails with the tab's own error
    // prefix, no confirmation box stays open, and the card remains.
    void removeFailures()
    {
        QFETCH(int, tab);
        QFETCH(QString, email);
        QFETCH(QString, prefix);
        seedUnsubscribe(u"unsub@example.com"_s, 8);
        seedUnsubscribe(u"bad@example.com"_s, -1);
        seedBlacklisted(u"black@example.com"_s);
        auto screen = openScreen();
        breakDatabase();
        answerConfirmation(*screen, tab, email, true);
        QVERIFY(QTest::qWaitFor([&] { return lastMessage(screen.get()).text.startsWith(prefix); }));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        QVERIFY(!openDialog<QMessageBox>(screen.get()));
        QVERIFY(card(*screen, tab, email));
    }

    // A service list can hold plain strings and objects with an email field. In the first row, two
    // new addresses count as added, while the known address and the repeated entry are not
    // counted. Non-200 status and a non-array body give error messages.
    void sync_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<MessageBar::Kind>("kind");
        QTest::addColumn<QStringList>("unsubscribes");
        QTest::newRow("texts and objects")
            << UnsubscribePeer::answer(200, uR"(["a@example.com", {"email": "b@example.com"}, "known@example.com", "a@example.com"])"_s)
            << u"Синхронизация завершена. Добавлено отписок: 2 email."_s << MessageBar::Kind::Success
            << QStringList{u"b@example.com"_s, u"a@example.com"_s, u"known@example.com"_s};
        QTest::newRow("server error") << UnsubscribePeer::answer(500, u"[]"_s)
                                      << u"Ошибка синхронизации: Ошибка сервера: 500"_s << MessageBar::Kind::Error
                                      << QStringList{u"known@example.com"_s};
        QTest::newRow("not a list") << UnsubscribePeer::answer(200, uR"({"emails": []})"_s)
                                    << u"Ошибка синхронизации: ответ сервиса не является списком"_s
                                    << MessageBar::Kind::Error << QStringList{u"known@example.com"_s};
    }

    void sync()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(MessageBar::Kind, kind);
        QFETCH(QStringList, unsubscribes);
        // The known row has campaign 6, so a stored duplicate would show up as an extra title.
        seedUnsubscribe(u"known@example.com"_s, 6);
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, answer), qPrintable(peer.errorText()));
        auto screen = openScreen();
        click(screen->findChild<QToolButton *>(u"syncButton"_s));
        // The busy message is read right after the click, before any event processing, so the sync
        // announces itself at once with a five-minute duration and the busy flag set.
        const MessageBar::Message busy = lastMessage(screen.get());
        QCOMPARE(busy.text, u"Синхронизация с сервером..."_s);
        QVERIFY(busy.busy);
        QCOMPARE(busy.durationMs, 300000);
        QVERIFY(waitForMessage(screen.get(), message));
        QCOMPARE(lastMessage(screen.get()).kind, kind);
        QVERIFY(QTest::qWaitFor([&] { return cardTitles(*screen, Tab::UnsubscribesTab) == unsubscribes; }));
        // After any outcome the sync button is enabled again.
        QVERIFY(screen->findChild<QToolButton *>(u"syncButton"_s)->isEnabled());
    }

    // The peer never answers, and the service timeout is lowered to 500 ms so the give-up happens
    // quickly.
    void syncRunsOnceAndGivesUpOnASilentService()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::hanging()), qPrintable(peer.errorText()));
        UnsubscribeService::setTimeout(std::chrono::milliseconds(500));
        auto screen = openScreen();
        auto *syncButton = screen->findChild<QToolButton *>(u"syncButton"_s);
        click(syncButton);
        // Waits until the request has reached the peer, so the sync is surely in flight before the
        // second call.
        QVERIFY(QTest::qWaitFor([&] { return !UnsubscribePeer::received(peer).isEmpty(); }));
        QVERIFY(screen->isSyncing());
        QVERIFY(!syncButton->isEnabled());
        // A second call while a sync is running returns without waiting for the first: the screen
        // is still syncing after the call ends.
        TestSupport::await(screen->syncUnsubscribesFromServer());
        QVERIFY(screen->isSyncing());
        // The timeout message shows a whole number of seconds, reading 1 for the 500 ms set above.
        QVERIFY(waitForMessage(screen.get(), u"Ошибка синхронизации: сервис отписок не ответил за 1 с"_s));
        QVERIFY(!screen->isSyncing());
        QVERIFY(syncButton->isEnabled());
    }

    // The user leaves the page while the service has not answered: the pull goes on in the
    // background, a page opened meanwhile shows it running, and its outcome reaches the window
    // and that page.
    void leavingThePageDuringSync()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, uR"(["late@example.com"])"_s)),
                 qPrintable(peer.errorText()));
        QWidget window;
        window.resize(900, 700);
        // The screen is a child of a plain window, so deleting the screen leaves the window, and
        // the message bar found under it, in place.
        auto *screen = new UnsubscribeScreen(&window);
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return !screen->isLoading(); }));
        click(screen->findChild<QToolButton *>(u"syncButton"_s));
        delete screen;
        // isSyncing is called on the class, so the running state outlives the deleted page.
        QVERIFY(UnsubscribeScreen::isSyncing());
        QVERIFY(MessageBar::find(&window)->isShowing());
        QCOMPARE(lastMessage(&window).text, u"Синхронизация с сервером..."_s);

        auto *again = new UnsubscribeScreen(&window);
        again->show();
        auto *syncButton = again->findChild<QToolButton *>(u"syncButton"_s);
        // A page opened while the sync runs starts with its sync button disabled, and calling sync
        // on it starts no second request; the peer later has received exactly one.
        QVERIFY(!syncButton->isEnabled());
        TestSupport::await(again->syncUnsubscribesFromServer());

        QVERIFY(waitForMessage(&window, u"Синхронизация завершена. Добавлено отписок: 1 email."_s));
        QCOMPARE(lastMessage(&window).kind, MessageBar::Kind::Success);
        QCOMPARE(UnsubscribePeer::received(peer).size(), 1);
        // The pulled address is stored with no campaign, shown as "-".
        QCOMPARE(storedUnsubscribes(), QStringList{u"late@example.com -"_s});
        QVERIFY(!UnsubscribeScreen::isSyncing());
        QVERIFY(syncButton->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return cardTitles(*again, Tab::UnsubscribesTab) == QStringList{u"late@example.com"_s}; }));
        delete again;
    }

    // Without a window left to tell, the pull still stores what it got.
    void closingTheWindowDuringSync()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, uR"(["late@example.com"])"_s)),
                 qPrintable(peer.errorText()));
        auto screen = openScreen();
        // The returned task is not awaited; the screen is destroyed while the request is in
        // flight, and the test then polls for the stored row and the end of syncing.
        screen->syncUnsubscribesFromServer();
        screen.reset();
        QVERIFY(QTest::qWaitFor([&] { return storedUnsubscribes() == QStringList{u"late@example.com -"_s}; }));
        QVERIFY(QTest::qWaitFor([&] { return !UnsubscribeScreen::isSyncing(); }));
    }

    void serviceSettings_data()
    {
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<QString>("typedUrl");
        QTest::addColumn<QString>("typedKey");
        QTest::addColumn<QString>("urlError");
        QTest::addColumn<QString>("expectedKey");
        QTest::newRow("first key") << false << u"https://unsub.example.org"_s << u"k-123"_s << QString() << u"k-123"_s;
        QTest::newRow("address only keeps the key") << true << u"https://other.example.org"_s << QString() << QString()
                                                    << u"stored-key"_s;
        const QString refused = u"Введите адрес, начинающийся с https:// (http:// — только для этого компьютера)"_s;
        QTest::newRow("not a web address") << true << u"unsub.example.org"_s << u"k-123"_s << refused << u"stored-key"_s;
        QTest::newRow("plain http to another host") << true << u"http://unsub.example.org"_s << u"k-123"_s << refused
                                                    << u"stored-key"_s;
    }

    void serviceSettings()
    {
        QFETCH(bool, keyStored);
        QFETCH(QString, typedUrl);
        QFETCH(QString, typedKey);
        QFETCH(QString, urlError);
        QFETCH(QString, expectedKey);
        // Removing the saved address makes the dialog start from the default address.
        SettingsStore::remove(UnsubscribeService::baseUrlKey());
        if (keyStored)
            TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), u"stored-key"_s));
        else
            TestSupport::await(CredentialStore::removeSecret(UnsubscribeService::apiKeyEntry()));
        auto screen = openScreen();
        click(screen->findChild<QToolButton *>(u"serviceSettingsButton"_s));
        QPointer<UnsubscribeSettingsDialog> dialog = openDialog<UnsubscribeSettingsDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->baseUrlField()->text(), UnsubscribeService::defaultBaseUrl());
        // The stored key is never put into the form.
        QCOMPARE(dialog->apiKeyField()->text(), QString());
        QCOMPARE(dialog->apiKeyField()->lineEdit()->echoMode(), QLineEdit::Password);
        const QString placeholder = keyStored ? u"Ключ сохранён; оставьте пустым, чтобы не менять"_s : u"Ключ не задан"_s;
        // The placeholder depends on whether a key is stored, and the check is asynchronous, hence
        // the polling.
        QVERIFY(QTest::qWaitFor([&] { return dialog->apiKeyField()->lineEdit()->placeholderText() == placeholder; }));

        replaceText(dialog->baseUrlField()->lineEdit(), typedUrl);
        type(dialog->apiKeyField()->lineEdit(), typedKey);
        click(dialogButton(dialog, u"Сохранить"_s));
        if (!urlError.isEmpty()) {
            QCOMPARE(dialog->baseUrlField()->error(), urlError);
            QVERIFY(dialog->isVisible());
            // A refused address leaves the service on its default address.
            QCOMPARE(UnsubscribeService::baseUrl(), UnsubscribeService::defaultBaseUrl());
        } else {
            QVERIFY(waitForMessage(screen.get(), u"Настройки сервиса отписок сохранены"_s));
            QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
            // The dialog deletes itself once closed.
            QVERIFY(!dialog || !dialog->isVisible());
            QCOMPARE(UnsubscribeService::baseUrl(), typedUrl);
        }
        QCOMPARE(TestSupport::storedKey(UnsubscribeService::apiKeyEntry()),
                 std::optional<QString>(expectedKey));
        // The expected key must not appear as plain bytes in the settings file, so the key is kept
        // only through CredentialStore.
        QVERIFY(!TestSupport::readFile(SettingsStore::fileName()).contains(expectedKey.toUtf8()));
    }

    // By keyboard: after Tab has run past "Отмена", Enter in the address saves both fields
    // and Escape leaves both as they were.
    void serviceSettingsWithTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("stored");
        QTest::newRow("Enter saves") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
    }

    // Starts from a stored key and the default address, so Escape must leave both exactly so.
    void serviceSettingsWithTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(bool, stored);
        SettingsStore::remove(UnsubscribeService::baseUrlKey());
        TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), u"stored-key"_s));
        auto screen = openScreen();
        click(screen->findChild<QToolButton *>(u"serviceSettingsButton"_s));
        // The dialog deletes itself once closed.
        QPointer<UnsubscribeSettingsDialog> dialog = openDialog<UnsubscribeSettingsDialog>(screen.get());
        QVERIFY(dialog);
        QLineEdit *address = dialog->baseUrlField()->lineEdit();
        // The address field, not the key field, takes focus when the dialog opens, and Enter is
        // later pressed from there.
        QTRY_COMPARE(dialog->focusWidget(), static_cast<QWidget *>(address));
        replaceText(address, u"https://unsub.example.org"_s);
        type(dialog->apiKeyField()->lineEdit(), u"k-123"_s);
        tabPastTheButtonsThenPress(dialog, address, Qt::Key(key));
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        // A short pause so that any stray save after Escape would show up before the values are
        // compared.
        QTest::qWait(100);
        QCOMPARE(UnsubscribeService::baseUrl(),
                 stored ? u"https://unsub.example.org"_s : UnsubscribeService::defaultBaseUrl());
        QCOMPARE(TestSupport::storedKey(UnsubscribeService::apiKeyEntry()),
                 std::optional<QString>(stored ? u"k-123"_s : u"stored-key"_s));
    }

    // Scans every main-window tab and keeps the last one labelled for unsubscribes, which must sit
    // at index 8.
    void isTheMainWindowTab()
    {
        int index = -1;
        for (int i = 0; i < MainScreen::tabs().size(); ++i) {
            if (MainScreen::tabs().at(i).label == u"Отписки")
                index = i;
        }
        QCOMPARE(index, 8);
        // The page is made with no parent, so unique_ptr owns it and deletes it at the end of the
        // test.
        std::unique_ptr<QWidget> page(MainScreen::tabs().at(index).makePage(nullptr));
        QVERIFY(qobject_cast<UnsubscribeScreen *>(page.get()));
    }
};

QTEST_MAIN(TestUnsubscribeScreen)
#include "tst_unsubscribe_screen.moc"
