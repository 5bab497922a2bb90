/*
 * Tests the firm groups screen by driving its widgets, menus, dialogs and keys, then checking the
 * message bar, the visible cards, the shared store and the JSON files in the account folder.
 * Before each test, `init` wipes the account folder and reloads the store. The test then stores
 * groups and firms through `FirmDao` and `LocalStorageService`, opens a `GroupsScreen` through
 * `openScreen` and acts on it. The helpers in the anonymous namespace find group cards by their
 * "groupName" property, card menu actions, and the visible message boxes and dialogs by object
 * name. `cleanup` drops the screen after every test.
 */
#include "data/firm_dao.h"
#include "models/json_codec.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/card.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/firms/create_group_dialog.h"
#include "screens/firms/delete_group_progress_dialog.h"
#include "screens/firms/groups_screen.h"
#include "screens/firms/move_group_progress_dialog.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;

// QtTest runs each private slot as a test, feeding each slot that has a matching `_data` slot once
// per row of that table.
class TestFirmGroupsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void emptyAccount();
    void listShowsCounts();
    void createGroup_data();
    void createGroup();
    void blankNameKeepsTheDialogOpen();
    void createWithTheKeyboard_data();
    void createWithTheKeyboard();
    void moveWithoutOtherGroups();
    void moveFirms_data();
    void moveFirms();
    void cancellingChangesNothing_data();
    void cancellingChangesNothing();
    void deleteGroupWithFirms();
    void jobWithoutAnIdFails_data();
    void jobWithoutAnIdFails();

private:
    // Owns the screen for the length of one test, so `cleanup` can destroy it and the next
    // `openScreen` starts from a new one.
    std::unique_ptr<GroupsScreen> m_screen;
    GroupsScreen *openScreen();
};

namespace {

// The store is a single shared instance, so firms inserted here are the same records the screen
// and `FirmDao` read.
LocalStorageService &store() { return LocalStorageService::instance(); }

// Every call creates a new group even when the name repeats, so tests can hold two groups of one
// name; it returns the new group's id once the DAO call has finished.
qint64 storedGroup(const QString &name)
{
    FirmGroup group;
    group.name = name;
    return TestSupport::await(FirmDao().createGroup(group));
}

// Inserts firms named prefix0, prefix1, and so on, with matching emails, into memory, then writes
// all data with one save; a `std::nullopt` group leaves the firms ungrouped, and a count of 0
// still saves.
void storedFirms(int count, std::optional<qint64> groupId, const QString &prefix)
{
    for (int i = 0; i < count; ++i) {
        Firm firm;
        firm.name = prefix + QString::number(i);
        firm.email = prefix + QString::number(i) + u"@x.ru"_s;
        firm.groupId = groupId;
        store().insertFirmInMemory(firm);
    }
    TestSupport::await(store().saveAllData());
}

// Counts a group's firms as `FirmDao` reads them back, not as the screen shows them.
int firmsIn(qint64 groupId) { return int(TestSupport::await(FirmDao().getFirmsByGroupId(groupId)).size()); }

// Only cards that carry a "groupName" property and are visible count, so other cards and cards
// hidden by a reload are left out; `openScreen` and `moveFirms` wait on this list.
QList<Card *> groupCards(QWidget *screen)
{
    QList<Card *> cards;
    for (Card *card : screen->findChildren<Card *>()) {
        if (card->property("groupName").isValid() && card->isVisibleTo(screen))
            cards.append(card);
    }
    return cards;
}

// With two groups of one name, this gives the first matching card in `findChildren` order; it
// returns nullptr when none is visible.
Card *cardOf(QWidget *screen, const QString &name)
{
    for (Card *card : groupCards(screen)) {
        if (card->property("groupName").toString() == name)
            return card;
    }
    return nullptr;
}

QStringList cardNames(QWidget *screen)
{
    QStringList names;
    for (Card *card : groupCards(screen))
        names.append(card->property("groupName").toString());
    return names;
}

// "Редактировать", "Переместить в группу", "Удалить".
QAction *menuEntry(QWidget *screen, const QString &group, int entry)
{
    Card *card = cardOf(screen, group);
    if (!card)
        return nullptr;
    auto *button = card->findChild<QToolButton *>(u"GroupMenuButton"_s);
    // `value(entry)` gives nullptr when the menu has fewer actions than `entry`, as does a card
    // without a menu button.
    return button && button->menu() ? button->menu()->actions().value(entry) : nullptr;
}

// Unlike `menuEntry`, this checks nothing, so the group's card and its menu button must exist.
QStringList menuTexts(QWidget *screen, const QString &group)
{
    QStringList texts;
    for (QAction *action : cardOf(screen, group)->findChild<QToolButton *>(u"GroupMenuButton"_s)->menu()->actions())
        texts.append(action->text());
    return texts;
}

// When the screen has no message bar, this gives an empty default message, so comparisons of its
// text fail instead of dereferencing null.
MessageBar::Message lastBar(QWidget *screen)
{
    const MessageBar *bar = MessageBar::find(screen);
    return bar ? bar->current() : MessageBar::Message{};
}

// A box counts only while visible, so one that was closed but is still a child of the screen is
// not taken as open.
QMessageBox *openBox(QWidget *screen, const QString &name)
{
    for (QMessageBox *box : screen->findChildren<QMessageBox *>(name)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QDialog *openNamedDialog(QWidget *screen, const QString &name)
{
    for (QDialog *dialog : screen->findChildren<QDialog *>(name)) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// Runs once before all tests and sets the "user_id" setting to 4.
void TestFirmGroupsScreen::initTestCase() { SettingsStore::setInt(u"user_id"_s, 4); }

// Removing the folder before `init` makes every test start from an empty account, with no groups
// or firms left over from the previous one.
void TestFirmGroupsScreen::init()
{
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    TestSupport::await(store().init());
}

void TestFirmGroupsScreen::cleanup() { m_screen.reset(); }

// Shows the screen at 800 × 600, then waits until loading has ended and the visible cards match
// `groups()`. The `QTRY` macros return on failure, which needs a `void` function, so they run in a
// lambda called at once.
GroupsScreen *TestFirmGroupsScreen::openScreen()
{
    m_screen = std::make_unique<GroupsScreen>();
    m_screen->resize(800, 600);
    m_screen->show();
    [&] {
        QTRY_VERIFY(m_screen->state() != GroupsScreen::State::Loading);
        QTRY_COMPARE(groupCards(m_screen.get()).size(), m_screen->groups().size());
    }();
    return m_screen.get();
}

// With no stored groups, the screen is Empty and shows its empty text, and the empty-state button
// opens the create dialog.
void TestFirmGroupsScreen::emptyAccount()
{
    GroupsScreen *screen = openScreen();
    QCOMPARE(screen->state(), GroupsScreen::State::Empty);
    QVERIFY(screen->findChild<QLabel *>(u"EmptyText"_s)->isVisible());
    QCOMPARE(screen->findChild<QLabel *>(u"EmptyText"_s)->text(), u"Нет групп для отображения"_s);
    click(screen->findChild<QPushButton *>(u"EmptyCreateButton"_s));
    QTRY_VERIFY(openDialog<CreateGroupDialog>(screen));
    QCOMPARE(openDialog<CreateGroupDialog>(screen)->windowTitle(), u"Создать группу"_s);
}

// Three groups, two of them named "Пустая", give three cards in stored order: "Полная" counts its
// 2 firms, the first "Пустая" counts 0, and the ungrouped firm counts in no group.
void TestFirmGroupsScreen::listShowsCounts()
{
    const qint64 full = storedGroup(u"Полная"_s);
    storedGroup(u"Пустая"_s);
    storedGroup(u"Пустая"_s);
    storedFirms(2, full, u"f"_s);
    storedFirms(1, std::nullopt, u"n"_s);
    GroupsScreen *screen = openScreen();
    QCOMPARE(screen->state(), GroupsScreen::State::List);
    const QList<Card *> cards = groupCards(screen);
    QCOMPARE(cards.size(), 3);
    QCOMPARE(cards[0]->findChild<QLabel *>(u"GroupName"_s)->text(), u"Полная"_s);
    QCOMPARE(cards[0]->findChild<QLabel *>(u"GroupCount"_s)->text(), u"Фирм в группе: 2"_s);
    QCOMPARE(cards[1]->findChild<QLabel *>(u"GroupCount"_s)->text(), u"Фирм в группе: 0"_s);
    QCOMPARE(menuTexts(screen, u"Полная"_s),
             (QStringList{u"Редактировать"_s, u"Переместить в группу"_s, u"Удалить"_s}));
    QCOMPARE(screen->findChild<QPushButton *>(u"FloatingCreateButton"_s)->toolTip(), u"Создать группу"_s);
}

// Typed text goes in as is, and the stored values come out trimmed: "  Кафе " is stored as "Кафе",
// and a description of only spaces is stored as an empty `Value`.
void TestFirmGroupsScreen::createGroup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<Value>("storedDescription");
    QTest::newRow("with a description") << u"  Кафе "_s << u" Все кафе города "_s << u"Кафе"_s
                                        << Value(u"Все кафе города"_s);
    QTest::newRow("blank description") << u"Бары"_s << u"   "_s << u"Бары"_s << Value();
}

// Each row gives the key pressed and the number of groups afterwards: the one stored group plus
// the new one for Enter (2), the stored group alone for Escape (1).
void TestFirmGroupsScreen::createWithTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("groups");
    QTest::newRow("Enter creates") << int(Qt::Key_Return) << 2;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 1;
}

// After Tab has run past "Отмена", Enter in the name still creates and Escape still cancels.
void TestFirmGroupsScreen::createWithTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, groups);
    storedGroup(u"Была"_s);
    GroupsScreen *screen = openScreen();
    click(screen->findChild<QPushButton *>(u"FloatingCreateButton"_s));
    CreateGroupDialog *dialog = openDialog<CreateGroupDialog>(screen);
    QVERIFY(dialog);
    QLineEdit *name = dialog->nameField()->lineEdit();
    // Waits until the name field has focus, so the typing below lands in it.
    QTRY_COMPARE(dialog->focusWidget(), static_cast<QWidget *>(name));
    type(name, u"Новая"_s);
    type(dialog->descriptionField()->lineEdit(), u"Описание"_s);
    tabPastTheButtonsThenPress(dialog, name, Qt::Key(key));
    QTRY_VERIFY(!openDialog<CreateGroupDialog>(screen));
    QTRY_COMPARE(groupCards(screen).size(), groups);
    // The count in firm_groups.json must match the cards, so the key's effect reached the disk and
    // not only the list.
    const ValueList onDisk =
        JsonCodec::parse(TestSupport::readFile(LocalStorageService::accountFolder() + u"/firm_groups.json"_s)).toList();
    QCOMPARE(int(onDisk.size()), groups);
}

// A group "Была" is stored first, so the new group is the second card and the second record in the
// file.
void TestFirmGroupsScreen::createGroup()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, storedName);
    QFETCH(Value, storedDescription);
    storedGroup(u"Была"_s);
    GroupsScreen *screen = openScreen();
    click(screen->findChild<QPushButton *>(u"FloatingCreateButton"_s));
    CreateGroupDialog *dialog = openDialog<CreateGroupDialog>(screen);
    QVERIFY(dialog);
    type(dialog->nameField()->lineEdit(), name);
    type(dialog->descriptionField()->lineEdit(), description);
    click(dialog->findChild<QPushButton *>(u"CreateGroupButton"_s));
    QTRY_VERIFY(!openDialog<CreateGroupDialog>(screen));
    QCOMPARE(lastBar(screen).text, u"Группа успешно создана"_s);
    QCOMPARE(lastBar(screen).kind, MessageBar::Kind::Success);
    QTRY_COMPARE(groupCards(screen).size(), 2);
    QVERIFY(cardOf(screen, storedName));

    // On disk, with the local user and both time stamps.
    const ValueList onDisk =
        JsonCodec::parse(TestSupport::readFile(LocalStorageService::accountFolder() + u"/firm_groups.json"_s)).toList();
    QCOMPARE(onDisk.size(), size_t(2));
    // Index 1 is the new group, because it is written after the group stored before the screen
    // opened.
    const RecordMap stored = onDisk[1].toMap();
    QCOMPARE(stored.value(u"name"_s), Value(storedName));
    QCOMPARE(stored.value(u"description"_s), storedDescription);
    QCOMPARE(stored.value(u"user_id"_s), Value(qint64(1)));
    QVERIFY(stored.value(u"created_at"_s).isString());
    QVERIFY(stored.value(u"updated_at"_s).isString());
}

// A name of only spaces is refused: the dialog stays open, its own message bar shows the error,
// and no group is stored.
void TestFirmGroupsScreen::blankNameKeepsTheDialogOpen()
{
    GroupsScreen *screen = openScreen();
    click(screen->findChild<QPushButton *>(u"FloatingCreateButton"_s));
    CreateGroupDialog *dialog = openDialog<CreateGroupDialog>(screen);
    type(dialog->nameField()->lineEdit(), u"   "_s);
    click(dialog->findChild<QPushButton *>(u"CreateGroupButton"_s));
    // Gives the event loop a moment, so a dialog that would wrongly close has time to do so before
    // the check.
    QTest::qWait(50);
    QVERIFY(openDialog<CreateGroupDialog>(screen));
    QCOMPARE(lastBar(dialog).text, u"Название группы не может быть пустым"_s);
    QCOMPARE(lastBar(dialog).kind, MessageBar::Kind::Error);
    QCOMPARE(store().getAllFirmGroups().size(), 0);
}

// With only one group, the move entry (index 1) warns and opens no target dialog, and the group's
// 2 firms stay in place.
void TestFirmGroupsScreen::moveWithoutOtherGroups()
{
    const qint64 only = storedGroup(u"Одна"_s);
    storedFirms(2, only, u"a"_s);
    GroupsScreen *screen = openScreen();
    menuEntry(screen, u"Одна"_s, 1)->trigger();
    QCOMPARE(lastBar(screen).text, u"Нет других групп для перемещения"_s);
    QCOMPARE(lastBar(screen).kind, MessageBar::Kind::Warning);
    QVERIFY(!openNamedDialog(screen, u"MoveTargetDialog"_s));
    QCOMPARE(firmsIn(only), 2);
}

// Each row gives the firms to move and the progress text expected at completion: 3 firms end on "3
// из 3".
void TestFirmGroupsScreen::moveFirms_data()
{
    QTest::addColumn<int>("firms");
    QTest::addColumn<QString>("finalStatus");
    QTest::newRow("three firms") << 3 << u"Перемещено фирм: 3 из 3"_s;
    // No progress arrives: the preparing text stays, and the source group still goes.
    QTest::newRow("empty group") << 0 << u"Подготовка к перемещению..."_s;
}

// Moves the source's firms into the second of two groups named "Двойник", which already holds one
// firm. With 3 firms, it then holds 4, the first twin holds 0, and the source group is deleted,
// leaving 2 groups.
void TestFirmGroupsScreen::moveFirms()
{
    QFETCH(int, firms);
    QFETCH(QString, finalStatus);
    const qint64 source = storedGroup(u"Откуда"_s);
    const qint64 twinA = storedGroup(u"Двойник"_s);
    const qint64 twinB = storedGroup(u"Двойник"_s);
    storedFirms(firms, source, u"s"_s);
    storedFirms(1, twinB, u"t"_s);
    GroupsScreen *screen = openScreen();

    menuEntry(screen, u"Откуда"_s, 1)->trigger();
    QDialog *targets = openNamedDialog(screen, u"MoveTargetDialog"_s);
    QVERIFY(targets);
    QCOMPARE(targets->windowTitle(), u"Переместить в группу"_s);
    QVERIFY(targets->findChildren<QLabel *>().first()->text()
            == u"Переместить все фирмы из \"Откуда\" ("_s + QString::number(firms) + u") в:"_s);
    // The target list holds only the groups other than the source, each item carrying its group id
    // in `Qt::UserRole`.
    auto *list = targets->findChild<QListWidget *>(u"MoveTargets"_s);
    // Two groups of one name stay two targets, told apart by their ids.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->data(Qt::UserRole).toLongLong(), twinA);
    QCOMPARE(list->item(1)->data(Qt::UserRole).toLongLong(), twinB);
    QVERIFY(list->item(1)->text().contains(u"Двойник"_s));
    QVERIFY(list->item(1)->text().endsWith(u"1 фирм"_s));
    // Emitting `itemClicked` picks the item as a click would; the target dialog then closes and
    // the confirmation opens.
    Q_EMIT list->itemClicked(list->item(1));
    QTRY_VERIFY(!openNamedDialog(screen, u"MoveTargetDialog"_s));

    QMessageBox *confirm = openBox(screen, u"ConfirmMoveDialog"_s);
    QVERIFY(confirm);
    QCOMPARE(confirm->windowTitle(), u"Подтвердить перемещение"_s);
    QCOMPARE(confirm->text(), u"Переместить все фирмы из \"Откуда\" ("_s + QString::number(firms)
                                  + u") в \"Двойник\"? Исходная группа будет удалена."_s);
    click(confirm->findChild<QPushButton *>(u"ConfirmButton"_s));

    auto *progress = openDialog<MoveGroupProgressDialog>(screen);
    QVERIFY(progress);
    QCOMPARE(progress->statusText(), u"Подготовка к перемещению..."_s);
    QCOMPARE(progress->windowTitle(), u"Перемещение фирм"_s);
    QString status;
    double done = -1;
    // Records the dialog's text and progress at the moment it reports completion, since the final
    // message bar is what the test waits on.
    connect(progress, &GroupProgressDialog::completed, this, [&](bool) {
        status = progress->statusText();
        done = progress->progress();
    });
    QTRY_COMPARE(lastBar(screen).text, u"Фирмы перемещены из \"Откуда\" в \"Двойник\""_s);
    QCOMPARE(lastBar(screen).kind, MessageBar::Kind::Success);
    QCOMPARE(status, finalStatus);
    // Progress reaches 1.0 when firms were moved; with no firms, no progress arrives and it stays
    // at 0.0.
    QCOMPARE(done, firms > 0 ? 1.0 : 0.0);

    QCOMPARE(firmsIn(twinB), firms + 1);
    QCOMPARE(firmsIn(twinA), 0);
    QCOMPARE(store().getAllFirmGroups().size(), 2);
    // The reloaded list shows its new cards a turn of the event loop after the old ones hid:
    // wait for the cards themselves, not only for the source's card to go.
    QTRY_COMPARE(cardNames(screen), (QStringList{u"Двойник"_s, u"Двойник"_s}));
    QCOMPARE(groupCards(screen)[1]->findChild<QLabel *>(u"GroupCount"_s)->text(),
             u"Фирм в группе: "_s + QString::number(firms + 1));
}

// Each row names the step to cancel: the target list, the move confirmation or the delete
// confirmation.
void TestFirmGroupsScreen::cancellingChangesNothing_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("target list") << u"targets"_s;
    QTest::newRow("move confirmation") << u"move"_s;
    QTest::newRow("delete confirmation") << u"delete"_s;
}

// Whichever step is cancelled, no progress dialog opens, both groups and their firms stay,
// firms.json keeps the same bytes, and no message bar is showing.
void TestFirmGroupsScreen::cancellingChangesNothing()
{
    QFETCH(QString, where);
    const qint64 first = storedGroup(u"Первая"_s);
    storedGroup(u"Вторая"_s);
    storedFirms(2, first, u"p"_s);
    const QByteArray before = TestSupport::readFile(LocalStorageService::accountFolder() + u"/firms.json"_s);
    GroupsScreen *screen = openScreen();
    if (where == u"delete"_s) {
        menuEntry(screen, u"Первая"_s, 2)->trigger();
        QMessageBox *box = openBox(screen, u"ConfirmDeleteDialog"_s);
        QVERIFY(box);
        box->reject();
    } else {
        menuEntry(screen, u"Первая"_s, 1)->trigger();
        QDialog *targets = openNamedDialog(screen, u"MoveTargetDialog"_s);
        QVERIFY(targets);
        if (where == u"targets"_s) {
            targets->reject();
        } else {
            auto *list = targets->findChild<QListWidget *>(u"MoveTargets"_s);
            // Item 0 is "Вторая", the only group other than "Первая".
            Q_EMIT list->itemClicked(list->item(0));
            QMessageBox *box = openBox(screen, u"ConfirmMoveDialog"_s);
            QVERIFY(box);
            box->reject();
        }
    }
    QTest::qWait(50);
    QVERIFY(!openDialog<GroupProgressDialog>(screen));
    QCOMPARE(store().getAllFirmGroups().size(), 2);
    QCOMPARE(firmsIn(first), 2);
    QCOMPARE(TestSupport::readFile(LocalStorageService::accountFolder() + u"/firms.json"_s), before);
    QVERIFY(!MessageBar::find(screen) || !MessageBar::find(screen)->isShowing());
}

// Deleting a group removes its 4 firms as well, and keeps the other group and its one firm; the
// progress dialog ignores Escape and `close()` while it runs.
void TestFirmGroupsScreen::deleteGroupWithFirms()
{
    const qint64 doomed = storedGroup(u"Удалить"_s);
    const qint64 kept = storedGroup(u"Оставить"_s);
    storedFirms(4, doomed, u"d"_s);
    storedFirms(1, kept, u"k"_s);
    GroupsScreen *screen = openScreen();
    menuEntry(screen, u"Удалить"_s, 2)->trigger();
    QMessageBox *box = openBox(screen, u"ConfirmDeleteDialog"_s);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"Удалить группу"_s);
    QCOMPARE(box->text(), u"Вы уверены, что хотите удалить группу \"Удалить\"? Все фирмы в этой группе также будут удалены."_s);
    click(box->findChild<QPushButton *>(u"ConfirmButton"_s));
    auto *progress = openDialog<DeleteGroupProgressDialog>(screen);
    QVERIFY(progress);
    QCOMPARE(progress->windowTitle(), u"Удаление группы"_s);
    QCOMPARE(progress->statusText(), u"Подготовка к удалению..."_s);
    // The user cannot dismiss it while it runs.
    QTest::keyClick(progress, Qt::Key_Escape);
    progress->close();
    QVERIFY(progress->isVisible());
    QString status;
    connect(progress, &GroupProgressDialog::completed, this, [&](bool) { status = progress->statusText(); });
    QTRY_COMPARE(lastBar(screen).text, u"Группа и все фирмы в ней удалены"_s);
    QCOMPARE(lastBar(screen).kind, MessageBar::Kind::Success);
    // The status read at completion shows all 4 firms deleted.
    QCOMPARE(status, u"Удалено фирм: 4 из 4"_s);
    QCOMPARE(store().getAllFirms().size(), 1);
    QCOMPARE(store().getAllFirmGroups().size(), 1);
    QTRY_COMPARE(groupCards(screen).size(), 1);
    const ValueList onDisk =
        JsonCodec::parse(TestSupport::readFile(LocalStorageService::accountFolder() + u"/firms.json"_s)).toList();
    QCOMPARE(onDisk.size(), size_t(1));
}

// Each row picks the job to test: true builds a move dialog, false a delete dialog.
void TestFirmGroupsScreen::jobWithoutAnIdFails_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("move") << true;
    QTest::newRow("delete") << false;
}

// A group with only a name, never stored, is handed straight to the progress dialog. The dialog
// must report completion once with `false`, close as rejected, and leave the stored group and its
// firm as they were. The shown host is the dialog's parent, so the dialog is deleted along with
// the host.
void TestFirmGroupsScreen::jobWithoutAnIdFails()
{
    QFETCH(bool, move);
    const qint64 target = storedGroup(u"Цель"_s);
    storedFirms(1, target, u"c"_s);
    FirmGroup withoutId;
    withoutId.name = u"Без номера"_s;
    // The one stored group, "Цель", serves as the move target.
    FirmGroup stored = store().getAllFirmGroups().first();
    QWidget host;
    host.show();
    GroupProgressDialog *dialog = nullptr;
    if (move)
        dialog = new MoveGroupProgressDialog(withoutId, stored, FirmDao(), &host);
    else
        dialog = new DeleteGroupProgressDialog(withoutId, FirmDao(), &host);
    QSignalSpy completed(dialog, &GroupProgressDialog::completed);
    dialog->open();
    QTRY_COMPARE(completed.size(), 1);
    QCOMPARE(completed.first().first().toBool(), false);
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(firmsIn(target), 1);
    QCOMPARE(store().getAllFirmGroups().size(), 1);
}

// `QTEST_MAIN` creates the application and runs the slots; the `.moc` include is needed because
// the `Q_OBJECT` class is declared in this `.cpp` file.
QTEST_MAIN(TestFirmGroupsScreen)
#include "tst_firm_groups_screen.moc"
