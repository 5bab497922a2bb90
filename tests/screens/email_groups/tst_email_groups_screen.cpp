/*
 * Drives the email-groups screen through Qt Test as a user would, then checks both what the screen
 * shows and what ends up in the store. Each test gets its own database file in one temporary
 * folder. It seeds groups and addresses through EmailGroupDao and AddressImportRun, opens a fresh
 * screen, then clicks buttons, types into dialogs and answers the file dialog. Dialogs are found
 * by object name among the screen's visible descendants. Results are read back through the DAO,
 * the message bar's current message and history, and the texts of the card labels. Tests that
 * change the user_email setting put it back at their end, since init resets the pinned clock and
 * the restricted-account key but not that setting.
 */
#include "data/email_group_dao.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/log_view.h"
#include "screens/email_groups/email_group_card.h"
#include "screens/email_groups/email_group_dialog.h"
#include "screens/email_groups/email_groups_screen.h"
#include "screens/email_groups/email_import_progress_dialog.h"
#include "services/imports/address_import_run.h"
#include "data/sqlite/database_service.h"
#include "services/account/restricted_account.h"
#include "test_support.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;

using OptionalText = std::optional<QString>;

namespace {

// The moment used as "now" by tests that pin the clock: the local date-time 2025-03-01
// 14:05:09.407 taken as milliseconds since the epoch and multiplied by 1000, because the TimePoint
// is built from microseconds here. The 407 ms part must survive into the stored stamps for the
// comparisons against fixedStamp to pass.
const Clock::TimePoint fixedNow =
    Clock::TimePoint(std::chrono::microseconds(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 407)).toMSecsSinceEpoch() * 1000));
// The text tests expect in createdAt and updatedAt while the clock is pinned to fixedNow: local
// date and time with milliseconds and no zone.
const QString fixedStamp = u"2025-03-01T14:05:09.407"_s;

// Inserts a group and blocks on the DAO's asynchronous result; tests later dereference the
// returned group's id. Description and createdAt stay empty optionals unless given, so a row can
// also be seeded with an older creation stamp.
EmailGroup addGroup(const QString &name, const OptionalText &description = {}, const OptionalText &createdAt = {})
{
    EmailGroup group;
    group.name = name;
    group.description = description;
    group.createdAt = createdAt;
    return TestSupport::await(EmailGroupDao().insertEmailGroup(group));
}

// Seeds addresses through an import run; a nullopt group stores them without a group. A lambda
// that just returns true is passed as the run's third argument, and the calling test fails at once
// if the run's result carries an error.
void addMembers(const std::optional<EmailGroup> &group, const QStringList &emails)
{
    auto run = std::make_shared<AddressImportRun>(emails, group);
    TestSupport::await(AddressImportRun::run(run, EmailGroupDao(), [] { return true; }));
    QVERIFY(!run->result().error);
}

// Keeps only the address strings in the order the DAO returned them, so the QCOMPARE calls on
// these lists also check order.
QStringList emailsOf(const QList<EmailAddress> &addresses)
{
    QStringList emails;
    for (const EmailAddress &address : addresses)
        emails.append(address.email);
    return emails;
}

// These read the store directly, not the screen, so they show what was really saved.
QStringList groupEmails(qint64 groupId) { return emailsOf(TestSupport::await(EmailGroupDao().getEmailsByGroupId(groupId))); }
QStringList baseEmails() { return emailsOf(TestSupport::await(EmailGroupDao().getAllEmailAddresses())); }
QList<EmailGroup> storedGroups() { return TestSupport::await(EmailGroupDao().getAllEmailGroups()); }

// Returns the first stored group whose name matches exactly, or nullopt when none does.
std::optional<EmailGroup> storedGroup(const QString &name)
{
    for (const EmailGroup &group : storedGroups()) {
        if (group.name == name)
            return group;
    }
    return std::nullopt;
}

// The message bar's current message, or a default Message when the widget has no bar, which would
// make text comparisons fail.
MessageBar::Message lastMessage(QWidget *widget)
{
    MessageBar *bar = MessageBar::find(widget);
    return bar ? bar->current() : MessageBar::Message{};
}

// Counts every message the bar has shown so far; 0 when no bar exists, so a test can check that
// nothing at all was reported.
int messageCount(QWidget *widget)
{
    MessageBar *bar = MessageBar::find(widget);
    return bar ? int(bar->history().size()) : 0;
}

// The visible dialog of that name, wherever in the screen it hangs.
template <typename T = QDialog>
T *dialogNamed(QWidget *screen, const QString &name)
{
    // findChildren searches recursively, so a dialog parented to another dialog is found too;
    // hidden ones with the same name are skipped.
    for (T *dialog : screen->findChildren<T *>(name)) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The cards the list shows. A card just added to the shown list is shown by Qt only on the
// next pass of the event loop, so "listed" is shown or about to be: never hidden on purpose,
// as a card taken out of the list is at once.
QList<EmailGroupCard *> cards(QWidget *screen)
{
    QList<EmailGroupCard *> result;
    for (EmailGroupCard *card : screen->findChildren<EmailGroupCard *>()) {
        // WA_WState_ExplicitShowHide is set once show() or hide() has been called on the widget,
        // so a card lacking it has not been hidden and counts as listed.
        if (card->isVisible() || !card->testAttribute(Qt::WA_WState_ExplicitShowHide))
            result.append(card);
    }
    return result;
}

// Each card as "name | description | count", the description left out when not shown.
QStringList cardTexts(QWidget *screen)
{
    QStringList result;
    for (EmailGroupCard *card : cards(screen)) {
        QStringList parts;
        // Labels are looked up by object name and a missing one adds nothing, so a card with no
        // description label yields two parts, e.g. "Альфа | Email адресов: 0".
        for (const QString &name : {u"CardTitle"_s, u"groupDescription"_s, u"groupCount"_s}) {
            if (auto *label = card->findChild<QLabel *>(name))
                parts.append(label->text());
        }
        result.append(parts.join(u" | "_s));
    }
    return result;
}

QString labelText(QWidget *parent, const QString &name)
{
    auto *label = parent->findChild<QLabel *>(name);
    return label ? label->text() : u"<none>"_s;
}

void clickItem(QListWidget *list, const QString &startOfText)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (item->text().startsWith(startOfText)) {
            // Clicks the centre of the row's visual rectangle on the viewport, so the list reacts
            // as to a real mouse click rather than a programmatic selection.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
            return;
        }
    }
    // Reached only when no row's text starts with the given prefix.
    QFAIL(qPrintable(u"no list row "_s + startOfText));
}

QStringList itemTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

QStringList rowTexts(QAbstractItemView *view)
{
    QStringList texts;
    // Reads column 0's display text through the model, so any item view works and the drawing of
    // the rows plays no part.
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts.append(view->model()->index(row, 0).data().toString());
    return texts;
}

} // namespace

// One temporary folder serves every test in the run, so the database files and list files of
// different tests sit side by side under distinct numbers.
class TestEmailGroupsScreen : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Bumped by init before each test; it numbers both that test's database file and the list
    // files it writes.
    int m_file = 0;

    // Shows the screen at 900x700 and waits, up to qWaitFor's default timeout, for the first load
    // to finish. On a timeout it only warns and still returns the screen, so a test whose load is
    // meant to fail still gets one to inspect.
    std::unique_ptr<EmailGroupsScreen> openScreen()
    {
        auto screen = std::make_unique<EmailGroupsScreen>();
        screen->resize(900, 700);
        screen->show();
        if (!QTest::qWaitFor([&] { return !screen->isLoading(); }))
            qWarning("the group list did not load");
        // New cards are shown by a queued event.
        QCoreApplication::processEvents();
        return screen;
    }

    QString listFile(const QByteArray &content, const QString &suffix = u".csv"_s)
    {
        // With m_file at 3 and the default suffix the path is list-3.csv in the temporary folder;
        // a second call in the same test with the same suffix overwrites that file.
        const QString path = m_dir.filePath(u"list-%1%2"_s.arg(m_file).arg(suffix));
        TestSupport::writeFile(path, content);
        return path;
    }

    // Answers the file-open dialog the screen opened; an empty path cancels it.
    bool chooseFile(QWidget *screen, const QString &path)
    {
        // Returns false if no visible dialog named importFileDialog appears within qWaitFor's
        // timeout; callers wrap the call in QVERIFY.
        if (!QTest::qWaitFor([&] { return dialogNamed<QFileDialog>(screen, u"importFileDialog"_s) != nullptr; }))
            return false;
        QFileDialog *dialog = dialogNamed<QFileDialog>(screen, u"importFileDialog"_s);
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the file name field, as a user does (selectFile leaves a focused field alone).
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            // Without a line edit named fileNameEdit the helper reports false instead of
            // dereferencing null.
            if (!name)
                return false;
            name->setText(path);
            static_cast<QDialog *>(dialog)->accept();
        }
        return true;
    }

    EmailGroupDialog *openCreateDialog(EmailGroupsScreen &screen)
    {
        // Returns null when the click leaves no visible dialog of that name; callers check the
        // result with QVERIFY.
        QTest::mouseClick(child<QToolButton>(&screen, u"addGroupButton"_s), Qt::LeftButton);
        return dialogNamed<EmailGroupDialog>(&screen, u"emailGroupDialog"_s);
    }

    EmailImportProgressDialog *waitForImportEnd(QWidget *screen)
    {
        EmailImportProgressDialog *dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            dialog = dialogNamed<EmailImportProgressDialog>(screen, u"emailImportProgressDialog"_s);
            return dialog && !dialog->importRun().log().isEmpty()
                && (dialog->importRun().log().last().endsWith(u"Импорт завершен. Сохранение данных..."_s)
                    || !dialog->importRun().isImporting());
        });
        return dialog;
    }

private slots:
    void initTestCase()
    {
        // Tests run with this user e-mail unless they set another; init removes the
        // restricted-account key, so by default the clear-all button is not offered.
        SettingsStore::setString(u"user_email"_s, u"user@x.ru"_s);
    }

    void init()
    {
        // Closing before the path switch means the screen opened next works on a new file, e.g.
        // addresses-4.db for the fourth test, with none of the earlier tests' rows.
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(m_dir.filePath(u"addresses-%1.db"_s.arg(++m_file)));
        // Passing an empty callable undoes any time pinned by the previous test.
        Clock::setNowForTesting({});
        SettingsStore::remove(RestrictedAccount::emailKey());
    }

    void cleanup()
    {
        // Reset here too, so a pinned time does not carry over when a test fails before it gets to
        // its own reset.
        Clock::setNowForTesting({});
    }

    // With no groups the empty label and its two buttons are shown; the buttons must reach the
    // create dialog and the file dialog, and cancelling the file dialog must end without any
    // message.
    void emptyPageOffersCreateAndImport()
    {
        auto screen = openScreen();
        auto *empty = child<QLabel>(screen.get(), u"emptyLabel"_s);
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), u"Нет групп для отображения"_s);
        QVERIFY(cards(screen.get()).isEmpty());

        click(child<QPushButton>(screen.get(), u"emptyCreateButton"_s));
        // Looked up right after the click with no wait, so the button must show the dialog before
        // the click returns.
        auto *dialog = dialogNamed<EmailGroupDialog>(screen.get(), u"emailGroupDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Создать группу email"_s);
        dialog->reject();

        click(child<QPushButton>(screen.get(), u"emptyImportButton"_s));
        QVERIFY(chooseFile(screen.get(), QString()));
        // The 50 ms pass lets any queued reaction to the cancel post a message before the history
        // is counted.
        QTest::qWait(50);
        QCOMPARE(messageCount(screen.get()), 0);
    }

    void listShowsGroupsByNameWithCounts()
    {
        // Groups are seeded out of name order, with a description that is set, one that is empty
        // and one that is blank.
        const EmailGroup beta = addGroup(u"Бета"_s, u"Покупатели из Москвы"_s);
        addGroup(u"Альфа"_s, u""_s);
        addGroup(u"Гамма"_s, u"   "_s);
        addMembers(beta, {u"a@x.ru"_s, u"b@x.ru"_s});
        auto screen = openScreen();
        // Cards come sorted by name, not by insertion. The empty description leaves its label out,
        // while the blank one is shown as is: "Гамма" + " | " + "   " + " | " gives the five
        // spaces between the bars.
        QCOMPARE(cardTexts(screen.get()),
                 (QStringList{u"Альфа | Email адресов: 0"_s, u"Бета | Покупатели из Москвы | Email адресов: 2"_s,
                              u"Гамма |     | Email адресов: 0"_s}));
        QVERIFY(!child<QLabel>(screen.get(), u"emptyLabel"_s)->isVisible());
    }

    void refreshShowsChangesMadeElsewhere()
    {
        const EmailGroup group = addGroup(u"Клиенты"_s);
        auto screen = openScreen();
        QCOMPARE(cardTexts(screen.get()), QStringList{u"Клиенты | Email адресов: 0"_s});
        // The screen is not told about these changes; only the refresh button makes it reload, and
        // QTRY waits for that asynchronous reload.
        addGroup(u"Архив"_s);
        addMembers(group, {u"a@x.ru"_s});
        click(child<QToolButton>(screen.get(), u"refreshButton"_s));
        QTRY_COMPARE(cardTexts(screen.get()), (QStringList{u"Архив | Email адресов: 0"_s, u"Клиенты | Email адресов: 1"_s}));
    }

    void failedFirstLoadSaysSo()
    {
        // A folder cannot be opened as a database file.
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(m_dir.path());
        // The failed open logs at info level; the pattern swallows one such message and makes the
        // test fail if none is logged.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u".*"_s));
        auto screen = openScreen();
        auto *error = child<QLabel>(screen.get(), u"loadErrorLabel"_s);
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->text(), u"Ошибка загрузки данных"_s);
    }

    void createGroup_data()
    {
        // The stored column is what the DAO must hold afterwards: a null description is kept as
        // nullopt, a blank one exactly as typed, and a name of three spaces is accepted without
        // trimming.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<OptionalText>("stored");
        QTest::newRow("name and description") << u"Клиенты"_s << u"Постоянные\nпокупатели"_s
                                              << OptionalText(u"Постоянные\nпокупатели"_s);
        QTest::newRow("no description") << u"Клиенты"_s << QString() << OptionalText();
        QTest::newRow("blank description kept") << u"Клиенты"_s << u"  "_s << OptionalText(u"  "_s);
        QTest::newRow("name of blanks accepted") << u"   "_s << QString() << OptionalText();
    }
    void createGroup()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(OptionalText, stored);
        // Pinned before the screen opens, so both creation and update stamps of the new group
        // equal fixedStamp.
        Clock::setNowForTesting([] { return fixedNow; });
        auto screen = openScreen();
        EmailGroupDialog *dialog = openCreateDialog(*screen);
        QVERIFY(dialog);
        type(child<QLineEdit>(dialog, u"nameEdit"_s), name);
        type(child<QPlainTextEdit>(dialog, u"descriptionEdit"_s), description);
        click(child<QPushButton>(dialog, u"confirmButton"_s));

        // The success text embeds the name exactly as typed, so for the "Клиенты" rows it reads
        // Группа "Клиенты" успешно создана.
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Группа \""_s + name + u"\" успешно создана"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QTRY_VERIFY(!dialogNamed(screen.get(), u"emailGroupDialog"_s));
        // storedGroup matches the typed name exactly, so for the blank-name row this also proves
        // the spaces were stored untrimmed.
        const std::optional<EmailGroup> group = storedGroup(name);
        QVERIFY(group);
        QCOMPARE(group->description, stored);
        QCOMPARE(group->createdAt, OptionalText(fixedStamp));
        QCOMPARE(group->updatedAt, OptionalText(fixedStamp));
        QTRY_COMPARE(cards(screen.get()).size(), 1);

        // After a successful create the screen asks whether to import into the new group;
        // answering with the cancel button must not open the file dialog, which is checked after a
        // 50 ms pass.
        QDialog *question = dialogNamed(screen.get(), u"offerImportDialog"_s);
        QVERIFY(question);
        QCOMPARE(question->windowTitle(), u"Импорт Email"_s);
        QCOMPARE(labelText(question, u"confirmText"_s),
                 u"Хотите импортировать email-адреса в группу \""_s + name + u"\" сейчас?"_s);
        QCOMPARE(child<QPushButton>(question, u"cancelButton"_s)->text(), u"Позже"_s);
        click(child<QPushButton>(question, u"cancelButton"_s));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"offerImportDialog"_s));
        QTest::qWait(50);
        QVERIFY(!dialogNamed<QFileDialog>(screen.get(), u"importFileDialog"_s));
    }

    // By keyboard: after Tab has run past "Отмена", Enter in the name still creates the group
    // (the confirm button stays the dialog's default) and Escape still cancels.
    void createWithTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("stored");
        QTest::newRow("Enter creates") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
    }
    void createWithTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(bool, stored);
        auto screen = openScreen();
        EmailGroupDialog *dialog = openCreateDialog(*screen);
        QVERIFY(dialog);
        auto *name = child<QLineEdit>(dialog, u"nameEdit"_s);
        // Typing starts only once the name field holds focus, so the keys land in the field the
        // test expects.
        QTRY_COMPARE(dialog->focusWidget(), name);
        type(name, u"Клиенты"_s);
        type(child<QPlainTextEdit>(dialog, u"descriptionEdit"_s), u"Постоянные"_s);
        tabPastTheButtonsThenPress(dialog, name, Qt::Key(key));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"emailGroupDialog"_s));
        QTest::qWait(50);
        // Only the Enter row expects a stored group; after Escape the store must stay empty even
        // though a name and description were typed.
        QCOMPARE(storedGroup(u"Клиенты"_s).has_value(), stored);
    }

    void createRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fieldError");
        QTest::addColumn<QString>("message");
        // An empty name is stopped inside the dialog by a field error and produces no message; a
        // taken name passes the form check and comes back from the store as an error message with
        // an empty field error.
        QTest::newRow("empty name") << QString() << u"Название группы обязательно"_s << QString();
        QTest::newRow("taken name") << u"Клиенты"_s << QString()
                                    << u"Ошибка при создании группы: группа с названием \"Клиенты\" уже существует"_s;
    }
    void createRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, fieldError);
        QFETCH(QString, message);
        // The seeded group's description "первая" lets the end of the test prove that the refused
        // attempt, typed with "вторая", changed nothing.
        addGroup(u"Клиенты"_s, u"первая"_s);
        auto screen = openScreen();
        EmailGroupDialog *dialog = openCreateDialog(*screen);
        QVERIFY(dialog);
        type(child<QLineEdit>(dialog, u"nameEdit"_s), name);
        type(child<QPlainTextEdit>(dialog, u"descriptionEdit"_s), u"вторая"_s);
        click(child<QPushButton>(dialog, u"confirmButton"_s));

        if (!message.isEmpty()) {
            QTRY_COMPARE(lastMessage(screen.get()).text, message);
            QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
            // The confirm button must come back enabled after the refusal so the user can retry.
            QTRY_VERIFY(child<QPushButton>(dialog, u"confirmButton"_s)->isEnabled());
        } else {
            QTest::qWait(50);
            // For the empty name the refusal must be silent: no message at all after a 50 ms pass.
            QCOMPARE(messageCount(screen.get()), 0);
        }
        QCOMPARE(child<FormField>(dialog, u"nameField"_s)->error(), fieldError);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialogNamed(screen.get(), u"offerImportDialog"_s));
        QCOMPARE(storedGroups().size(), 1);
        QCOMPARE(storedGroups().first().description, OptionalText(u"первая"_s));
    }

    void editGroup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<OptionalText>("stored");
        QTest::newRow("new name and description") << u"Партнёры"_s << u"Новое описание"_s << OptionalText(u"Новое описание"_s);
        QTest::newRow("emptied description removed") << u"Клиенты"_s << QString() << OptionalText();
    }
    void editGroup()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(OptionalText, stored);
        // Seeded with an old creation stamp so the edit can be shown to keep createdAt and change
        // only updatedAt.
        const EmailGroup group = addGroup(u"Клиенты"_s, u"Старое описание"_s, u"2024-01-02T03:04:05.006"_s);
        addMembers(group, {u"a@x.ru"_s});
        Clock::setNowForTesting([] { return fixedNow; });
        auto screen = openScreen();
        QCOMPARE(cards(screen.get()).size(), 1);
        click(cards(screen.get()).first()->findChild<QToolButton *>(u"editGroupButton"_s));
        auto *dialog = dialogNamed<EmailGroupDialog>(screen.get(), u"emailGroupDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Редактировать группу email"_s);
        QCOMPARE(child<QPushButton>(dialog, u"confirmButton"_s)->text(), u"Сохранить"_s);
        QCOMPARE(child<QLineEdit>(dialog, u"nameEdit"_s)->text(), u"Клиенты"_s);
        QCOMPARE(child<QPlainTextEdit>(dialog, u"descriptionEdit"_s)->toPlainText(), u"Старое описание"_s);
        replaceText(child<QLineEdit>(dialog, u"nameEdit"_s), name);
        replaceText(child<QPlainTextEdit>(dialog, u"descriptionEdit"_s), description);
        click(child<QPushButton>(dialog, u"confirmButton"_s));

        QTRY_COMPARE(lastMessage(screen.get()).text, u"Группа успешно обновлена"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QTRY_VERIFY(!dialogNamed(screen.get(), u"emailGroupDialog"_s));
        const std::optional<EmailGroup> changed = storedGroup(name);
        QVERIFY(changed);
        QCOMPARE(changed->id, group.id);
        QCOMPARE(changed->description, stored);
        // createdAt keeps its seeded value while updatedAt takes the pinned time.
        QCOMPARE(changed->createdAt, OptionalText(u"2024-01-02T03:04:05.006"_s));
        QCOMPARE(changed->updatedAt, OptionalText(fixedStamp));
        // Editing name and description leaves the group's membership as it was.
        QCOMPARE(groupEmails(*group.id), QStringList{u"a@x.ru"_s});
        // For the first row this yields "Партнёры | Новое описание | Email адресов: 1"; for the
        // second, with no stored description, "Клиенты | Email адресов: 1".
        const QString shown = name + (stored ? u" | "_s + *stored : QString()) + u" | Email адресов: 1"_s;
        QTRY_COMPARE(cardTexts(screen.get()), QStringList{shown});
    }

    void editFailure_data()
    {
        QTest::addColumn<bool>("deletedMeanwhile");
        QTest::addColumn<QString>("message");
        QTest::newRow("taken name") << false << u"UNIQUE constraint failed: email_groups.name"_s;
        QTest::newRow("group deleted meanwhile") << true << u"группа не найдена"_s;
    }
    void editFailure()
    {
        QFETCH(bool, deletedMeanwhile);
        QFETCH(QString, message);
        const EmailGroup group = addGroup(u"Клиенты"_s);
        addGroup(u"Партнёры"_s);
        auto screen = openScreen();
        // Deleted after the screen has loaded, so the card and the group value handed to the
        // dialog still exist while the row is gone.
        if (deletedMeanwhile)
            TestSupport::await(EmailGroupDao().deleteEmailGroup(*group.id, false));
        // Opens the edit dialog directly with that group value instead of through the card's
        // button.
        screen->showEditEmailGroupDialog(group);
        auto *dialog = dialogNamed<EmailGroupDialog>(screen.get(), u"emailGroupDialog"_s);
        QVERIFY(dialog);
        // In both rows the new name is the other group's; the expected part of the message tells
        // which failure the store reported.
        replaceText(child<QLineEdit>(dialog, u"nameEdit"_s), u"Партнёры"_s);
        click(child<QPushButton>(dialog, u"confirmButton"_s));
        QTRY_VERIFY(lastMessage(screen.get()).text.startsWith(u"Ошибка при обновлении группы: "_s));
        // contains rather than equality, since the text after the prefix carries the store's own
        // wording.
        QVERIFY2(lastMessage(screen.get()).text.contains(message), qPrintable(lastMessage(screen.get()).text));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY(child<QPushButton>(dialog, u"confirmButton"_s)->isEnabled());
    }

    void deleteGroup_data()
    {
        QTest::addColumn<bool>("withAddresses");
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("otherGroup");
        // Without the check box only the group goes: the base keeps a, b and c, and the kept group
        // keeps b and c. With it, a and b are removed from the base, which also takes b out of the
        // kept group, leaving c alone.
        QTest::newRow("group only") << false << QStringList{u"a@x.ru"_s, u"b@x.ru"_s, u"c@x.ru"_s}
                                    << QStringList{u"b@x.ru"_s, u"c@x.ru"_s};
        QTest::newRow("group and its addresses") << true << QStringList{u"c@x.ru"_s} << QStringList{u"c@x.ru"_s};
    }
    void deleteGroup()
    {
        QFETCH(bool, withAddresses);
        QFETCH(QStringList, base);
        QFETCH(QStringList, otherGroup);
        const EmailGroup doomed = addGroup(u"Архив"_s);
        const EmailGroup kept = addGroup(u"Клиенты"_s);
        addMembers(doomed, {u"a@x.ru"_s, u"b@x.ru"_s});
        addMembers(kept, {u"b@x.ru"_s, u"c@x.ru"_s});
        auto screen = openScreen();

        // Cancelling changes nothing.
        click(cards(screen.get()).first()->findChild<QToolButton *>(u"deleteGroupButton"_s));
        QDialog *dialog = dialogNamed(screen.get(), u"deleteGroupDialog"_s);
        QVERIFY(dialog);
        click(child<QPushButton>(dialog, u"cancelButton"_s));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"deleteGroupDialog"_s));
        QCOMPARE(storedGroups().size(), 2);

        click(cards(screen.get()).first()->findChild<QToolButton *>(u"deleteGroupButton"_s));
        dialog = dialogNamed(screen.get(), u"deleteGroupDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Удалить группу email"_s);
        QCOMPARE(labelText(dialog, u"confirmText"_s), u"Вы уверены, что хотите удалить группу \"Архив\"?"_s);
        auto *check = child<QCheckBox>(dialog, u"deleteAddressesCheck"_s);
        QCOMPARE(check->text(), u"Удалить также все email-адреса в этой группе"_s);
        QVERIFY(!check->isChecked());
        if (withAddresses)
            click(check);
        click(child<QPushButton>(dialog, u"confirmButton"_s));

        // While the deletion runs the dialog shows it and cannot be dismissed.
        QVERIFY(dialog->isVisible());
        // Checked right after the click with no pass of the event loop, so they see the dialog in
        // its working state: controls disabled and a status that depends on the check box.
        QVERIFY(child<QProgressBar>(dialog, u"workProgress"_s)->isVisible());
        QVERIFY(!child<QPushButton>(dialog, u"confirmButton"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, u"cancelButton"_s)->isEnabled());
        QVERIFY(!check->isEnabled());
        QCOMPARE(labelText(dialog, u"workStatus"_s),
                 withAddresses ? u"Удаление email-адресов группы..."_s : u"Удаление группы..."_s);
        // Escape must not close the dialog while the deletion runs.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());

        QTRY_COMPARE(lastMessage(screen.get()).text, u"Группа успешно удалена"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QVERIFY(!dialogNamed(screen.get(), u"deleteGroupDialog"_s));
        // By the time it says so, the list no longer shows the group.
        QCOMPARE(cardTexts(screen.get()), QStringList{u"Клиенты | Email адресов: %1"_s.arg(otherGroup.size())});
        QCOMPARE(storedGroups().size(), 1);
        QCOMPARE(baseEmails(), base);
        QCOMPARE(groupEmails(*kept.id), otherGroup);
    }

    void detailsAndMembers()
    {
        const EmailGroup group = addGroup(u"Клиенты"_s, u"Постоянные"_s, u"2024-01-02T03:04:05.006"_s);
        // Inserted before the clock is pinned and without an added time, so its membership row
        // shows the unknown marker.
        EmailAddress undated;
        undated.email = u"undated@x.ru"_s;
        TestSupport::await(EmailGroupDao().insertEmailAddress(undated));
        Clock::setNowForTesting([] { return fixedNow; });
        addMembers(group, {u"a@x.ru"_s, u"undated@x.ru"_s});
        Clock::setNowForTesting({});
        auto screen = openScreen();
        EmailGroupCard *card = cards(screen.get()).first();
        // Clicks the middle of the card's top edge, 6 px down, to open the details.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 6));

        QDialog *details = dialogNamed(screen.get(), u"groupDetailsDialog"_s);
        QVERIFY(details);
        QCOMPARE(details->windowTitle(), u"Клиенты"_s);
        QCOMPARE(labelText(details, u"detailsDescription"_s), u"Описание: Постоянные"_s);
        QCOMPARE(labelText(details, u"detailsCount"_s), u"Email адресов: 2"_s);
        QCOMPARE(labelText(details, u"detailsCreatedAt"_s), u"Создана: 2024-01-02T03:04:05.006"_s);
        // A group that was never updated gets no updated-at label at all.
        QCOMPARE(labelText(details, u"detailsUpdatedAt"_s), u"<none>"_s);

        click(child<QPushButton>(details, u"showEmailsButton"_s));
        QTRY_VERIFY(dialogNamed(screen.get(), u"groupEmailsDialog"_s));
        QDialog *members = dialogNamed(screen.get(), u"groupEmailsDialog"_s);
        // The members dialog is a child of the details dialog, and closing it must leave the
        // details open.
        QCOMPARE(members->parentWidget(), details);
        QCOMPARE(members->windowTitle(), u"Email адреса в группе \"Клиенты\""_s);
        QCOMPARE(rowTexts(child<QListView>(members, u"emailList"_s)),
                 (QStringList{u"undated@x.ru\nДобавлен: Неизвестно"_s, u"a@x.ru\nДобавлен: 01.03.2025 14:05"_s}));
        click(child<QPushButton>(members, u"closeButton"_s));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"groupEmailsDialog"_s));
        QVERIFY(details->isVisible());
    }

    void emptyGroupMembers()
    {
        const EmailGroup group = addGroup(u"Пустая"_s);
        auto screen = openScreen();
        // Opens the details directly with the group held by the card, without a click.
        screen->showEmailGroupDetails(cards(screen.get()).first()->group());
        QDialog *details = dialogNamed(screen.get(), u"groupDetailsDialog"_s);
        QVERIFY(details);
        // A group without a description gets no description label.
        QCOMPARE(labelText(details, u"detailsDescription"_s), u"<none>"_s);
        QCOMPARE(labelText(details, u"detailsCount"_s), u"Email адресов: 0"_s);
        click(child<QPushButton>(details, u"showEmailsButton"_s));
        QTRY_VERIFY(dialogNamed(screen.get(), u"groupEmailsDialog"_s));
        QDialog *members = dialogNamed(screen.get(), u"groupEmailsDialog"_s);
        QCOMPARE(labelText(members, u"noEmailsLabel"_s), u"В группе нет email адресов"_s);
        // For an empty group a label replaces the list, so no item view exists in the dialog.
        QVERIFY(!members->findChild<QAbstractItemView *>());
    }

    void clearAllOnlyForTheRestrictedAccount_data()
    {
        QTest::addColumn<OptionalText>("userEmail");
        QTest::addColumn<OptionalText>("restrictedEmail");
        QTest::addColumn<bool>("offered");
        // The button appears only when both settings are present and equal; the second row shows
        // that the comparison is case-sensitive.
        QTest::newRow("the restricted account") << OptionalText(u"owner@x.ru"_s) << OptionalText(u"owner@x.ru"_s) << true;
        QTest::newRow("other letter case") << OptionalText(u"OWNER@x.ru"_s) << OptionalText(u"owner@x.ru"_s) << false;
        QTest::newRow("another account") << OptionalText(u"user@x.ru"_s) << OptionalText(u"owner@x.ru"_s) << false;
        QTest::newRow("no e-mail stored") << OptionalText() << OptionalText(u"owner@x.ru"_s) << false;
        QTest::newRow("no restricted account set") << OptionalText(u"owner@x.ru"_s) << OptionalText() << false;
    }
    void clearAllOnlyForTheRestrictedAccount()
    {
        QFETCH(OptionalText, userEmail);
        QFETCH(OptionalText, restrictedEmail);
        QFETCH(bool, offered);
        if (userEmail)
            SettingsStore::setString(u"user_email"_s, *userEmail);
        else
            SettingsStore::remove(u"user_email"_s);
        if (restrictedEmail)
            SettingsStore::setString(RestrictedAccount::emailKey(), *restrictedEmail);
        auto screen = openScreen();
        QCOMPARE(screen->isRestrictedAccount(), offered);
        auto *button = screen->findChild<QToolButton *>(u"clearAllButton"_s);
        QCOMPARE(button != nullptr, offered);
        if (button)
            QCOMPARE(button->toolTip(), u"Очистить всю базу email-адресов"_s);
        // Puts back the default user e-mail that the other tests expect.
        SettingsStore::setString(u"user_email"_s, u"user@x.ru"_s);
    }

    void clearAll()
    {
        SettingsStore::setString(u"user_email"_s, u"owner@x.ru"_s);
        SettingsStore::setString(RestrictedAccount::emailKey(), u"owner@x.ru"_s);
        const EmailGroup first = addGroup(u"Альфа"_s);
        const EmailGroup second = addGroup(u"Бета"_s);
        addMembers(first, {u"a@x.ru"_s, u"b@x.ru"_s});
        addMembers(second, {u"b@x.ru"_s});
        addMembers(std::nullopt, {u"loose@x.ru"_s});
        auto screen = openScreen();
        auto *button = child<QToolButton>(screen.get(), u"clearAllButton"_s);

        click(button);
        QDialog *dialog = dialogNamed(screen.get(), u"clearAllDialog"_s);
        QVERIFY(dialog);
        click(child<QPushButton>(dialog, u"cancelButton"_s));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"clearAllDialog"_s));
        // Cancelling leaves all three addresses in place.
        QCOMPARE(baseEmails().size(), 3);

        click(button);
        dialog = dialogNamed(screen.get(), u"clearAllDialog"_s);
        QCOMPARE(dialog->windowTitle(), u"ПОЛНАЯ ОЧИСТКА БАЗЫ EMAIL"_s);
        QCOMPARE(labelText(dialog, u"confirmText"_s),
                 u"ВНИМАНИЕ! Это действие безвозвратно удалит ВСЕ email-адреса из приложения. Группы останутся, но "
                 u"будут пустыми. Вы уверены?"_s);
        QCOMPARE(child<QPushButton>(dialog, u"confirmButton"_s)->text(), u"УДАЛИТЬ ВСЕ"_s);
        click(child<QPushButton>(dialog, u"confirmButton"_s));
        // Still shown right after confirming, with the work status, until the deletion ends.
        QVERIFY(dialog->isVisible());
        QCOMPARE(labelText(dialog, u"workStatus"_s), u"Удаление всех email-адресов..."_s);
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Все email-адреса были успешно удалены."_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QVERIFY(!dialogNamed(screen.get(), u"clearAllDialog"_s));
        // Groups survive the clear, each with a count of 0.
        QCOMPARE(cardTexts(screen.get()), (QStringList{u"Альфа | Email адресов: 0"_s, u"Бета | Email адресов: 0"_s}));
        QCOMPARE(baseEmails(), QStringList());
        QCOMPARE(storedGroups().size(), 2);
        SettingsStore::setString(u"user_email"_s, u"user@x.ru"_s);
    }

    void importIntoChosenGroup()
    {
        const EmailGroup clients = addGroup(u"Клиенты"_s);
        addGroup(u"Архив"_s);
        addMembers(clients, {u"old@x.ru"_s});
        auto screen = openScreen();
        // A header line, then three data rows: a new address, a quoted address already in the
        // group, and one with an invalid format.
        const QString file = listFile("email,name\r\nnew@x.ru,Иван\r\n\"old@x.ru\",Пётр\r\nплохой@,x\r\n");
        click(child<QToolButton>(screen.get(), u"importButton"_s));
        QVERIFY(chooseFile(screen.get(), file));

        QTRY_VERIFY(dialogNamed(screen.get(), u"groupSelectionDialog"_s));
        QDialog *choice = dialogNamed(screen.get(), u"groupSelectionDialog"_s);
        QCOMPARE(choice->windowTitle(), u"Выберите группу для импорта"_s);
        auto *list = child<QListWidget>(choice, u"groupChoiceList"_s);
        // The choice list puts the no-group entry first, then the groups by name, each with its
        // current count.
        QCOMPARE(itemTexts(list), (QStringList{u"Без группы"_s, u"Архив\n0 email адресов"_s, u"Клиенты\n1 email адресов"_s}));
        clickItem(list, u"Клиенты"_s);
        QTRY_VERIFY(!dialogNamed(screen.get(), u"groupSelectionDialog"_s));
        // Choosing a group starts the import from the file already chosen; the file dialog does
        // not open again.
        QVERIFY(!dialogNamed<QFileDialog>(screen.get(), u"importFileDialog"_s));

        EmailImportProgressDialog *progress = waitForImportEnd(screen.get());
        QVERIFY(progress);
        QCOMPARE(progress->windowTitle(), u"Импорт email адресов"_s);
        QVERIFY(progress->isModal());
        // All 3 data rows were processed, giving 3/3 and 100.0%; 1 was added and 2 skipped.
        QCOMPARE(labelText(progress, u"processedLabel"_s), u"Обработано: 3/3 (100.0%)"_s);
        QCOMPARE(labelText(progress, u"addedLabel"_s), u"Добавлено: 1"_s);
        QCOMPARE(labelText(progress, u"skippedLabel"_s), u"Пропущено (дубликаты): 2"_s);
        QCOMPARE(child<QProgressBar>(progress, u"importProgress"_s)->value(),
                 child<QProgressBar>(progress, u"importProgress"_s)->maximum());
        QCOMPARE(child<LogView>(progress, u"importLog"_s)->lines(), progress->importRun().log());
        const QStringList log = progress->importRun().log();
        // Five lines: the start line, one per data row, and the saving notice that
        // waitForImportEnd waited for.
        QCOMPARE(log.size(), 5);
        QVERIFY2(log.at(0).endsWith(u"] Начало импорта 3 email адресов в группу \"Клиенты\""_s), qPrintable(log.at(0)));
        QVERIFY(log.at(1).endsWith(u"] ✓ Добавлен: new@x.ru"_s));
        QVERIFY(log.at(2).endsWith(u"] ↷ Пропущен (дубликат или неверный формат): old@x.ru - Причина: Already in group"_s));
        QVERIFY(log.at(3).endsWith(u"] ↷ Пропущен (дубликат или неверный формат): плохой@ - Причина: Invalid format"_s));
        // No way out while the run goes, not even Escape: it closes itself.
        QVERIFY(!child<QPushButton>(progress, u"closeButton"_s)->isVisible());
        progress->reject();
        // Well inside the 1 s pause before the dialog closes itself.
        QTest::qWait(300);
        QVERIFY(dialogNamed(screen.get(), u"emailImportProgressDialog"_s));
        // No message yet: the report waits for the dialog to close itself.
        QCOMPARE(messageCount(screen.get()), 0);

        // Up to 5 s for the self-close and the final report, which counts the 2 skipped rows as
        // duplicates in the group.
        QTRY_COMPARE_WITH_TIMEOUT(lastMessage(screen.get()).text,
                                  u"Импорт завершен. Добавлено: 1, Пропущено (дубликаты в группе): 2"_s, 5000);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QVERIFY(!dialogNamed(screen.get(), u"emailImportProgressDialog"_s));
        // The existing member comes first, then the new one.
        QCOMPARE(groupEmails(*clients.id), (QStringList{u"old@x.ru"_s, u"new@x.ru"_s}));
        QTRY_COMPARE(cardTexts(screen.get()), (QStringList{u"Архив | Email адресов: 0"_s, u"Клиенты | Email адресов: 2"_s}));
        // Exactly one message over the whole run: the final report.
        QCOMPARE(messageCount(screen.get()), 1);
    }

    void importWithoutGroup()
    {
        addGroup(u"Клиенты"_s);
        addMembers(std::nullopt, {u"old@x.ru"_s});
        auto screen = openScreen();
        click(child<QToolButton>(screen.get(), u"importButton"_s));
        // A plain text file with one address per line and no header.
        QVERIFY(chooseFile(screen.get(), listFile("old@x.ru\nnew@x.ru\nbad@\n", u".txt"_s)));
        QTRY_VERIFY(dialogNamed(screen.get(), u"groupSelectionDialog"_s));
        clickItem(child<QListWidget>(dialogNamed(screen.get(), u"groupSelectionDialog"_s), u"groupChoiceList"_s),
                  u"Без группы"_s);
        EmailImportProgressDialog *progress = waitForImportEnd(screen.get());
        QVERIFY(progress);
        QVERIFY(progress->importRun().log().first().endsWith(u"в группу \"Без группы\""_s));
        // Without a group the report speaks only of skipped rows, here the single invalid line,
        // not of duplicates in a group.
        QTRY_COMPARE_WITH_TIMEOUT(lastMessage(screen.get()).text, u"Импорт завершен. Добавлено: 2, Пропущено: 1"_s, 5000);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QCOMPARE(baseEmails(), (QStringList{u"old@x.ru"_s, u"new@x.ru"_s}));
        // Importing without a group must leave the existing group empty.
        QCOMPARE(groupEmails(*storedGroup(u"Клиенты"_s)->id), QStringList());
    }

    void importRightAfterCreating()
    {
        auto screen = openScreen();
        EmailGroupDialog *dialog = openCreateDialog(*screen);
        QVERIFY(dialog);
        type(child<QLineEdit>(dialog, u"nameEdit"_s), u"Новая"_s);
        click(child<QPushButton>(dialog, u"confirmButton"_s));
        QTRY_VERIFY(dialogNamed(screen.get(), u"offerImportDialog"_s));
        QDialog *question = dialogNamed(screen.get(), u"offerImportDialog"_s);
        QCOMPARE(child<QPushButton>(question, u"confirmButton"_s)->text(), u"Да, импортировать"_s);
        // Accepting the offer leads straight to the file dialog, with the new group already
        // chosen.
        click(child<QPushButton>(question, u"confirmButton"_s));
        QVERIFY(chooseFile(screen.get(), listFile("a@x.ru\r\nb@x.ru\r\na@x.ru\r\n")));

        EmailImportProgressDialog *progress = waitForImportEnd(screen.get());
        QVERIFY(progress);
        // No group choice is asked for, since the import targets the group just created.
        QVERIFY(!dialogNamed(screen.get(), u"groupSelectionDialog"_s));
        QTRY_COMPARE_WITH_TIMEOUT(lastMessage(screen.get()).text,
                                  u"Импорт завершен. Добавлено: 2, Пропущено (дубликаты в группе): 1"_s, 5000);
        QCOMPARE(groupEmails(*storedGroup(u"Новая"_s)->id), (QStringList{u"a@x.ru"_s, u"b@x.ru"_s}));
        QTRY_COMPARE(cardTexts(screen.get()), QStringList{u"Новая | Email адресов: 2"_s});
    }

    void importFileProblems_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::addColumn<MessageBar::Kind>("kind");
        QTest::newRow("no address in the file")
            << QByteArray("email\r\nname\r\n") << u"Не найдено email адресов в файле"_s << MessageBar::Kind::Warning;
        QTest::newRow("empty file") << QByteArray() << u"Не найдено email адресов в файле"_s << MessageBar::Kind::Warning;
        // The file holds a byte that is not valid UTF-8, and the import must fail with an error
        // before any row is stored.
        QTest::newRow("not UTF-8") << QByteArray("caf\xE9@x.ru\r\n")
                                   << u"Ошибка при импорте email адресов: файл не в кодировке UTF-8"_s
                                   << MessageBar::Kind::Error;
    }
    void importFileProblems()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(MessageBar::Kind, kind);
        addGroup(u"Клиенты"_s);
        auto screen = openScreen();
        // Starts the import directly with no group given; the screen must stop after reading the
        // file, before asking for a group.
        screen->importEmailsFromFile();
        QVERIFY(chooseFile(screen.get(), listFile(content)));
        QTRY_COMPARE(lastMessage(screen.get()).text, message);
        QCOMPARE(lastMessage(screen.get()).kind, kind);
        QVERIFY(!dialogNamed(screen.get(), u"groupSelectionDialog"_s));
        QVERIFY(!dialogNamed(screen.get(), u"emailImportProgressDialog"_s));
        // None of the three cases stores anything.
        QCOMPARE(baseEmails(), QStringList());
    }

    void importWithoutAnyGroup()
    {
        auto screen = openScreen();
        click(child<QToolButton>(screen.get(), u"importButton"_s));
        QVERIFY(chooseFile(screen.get(), listFile("a@x.ru\r\n")));
        QTRY_VERIFY(dialogNamed(screen.get(), u"groupSelectionDialog"_s));
        QDialog *choice = dialogNamed(screen.get(), u"groupSelectionDialog"_s);
        // With no groups at all the choice dialog shows this label and no list, so not even the
        // no-group option is offered.
        QCOMPARE(labelText(choice, u"noGroupsLabel"_s), u"Нет доступных групп. Создайте группу сначала."_s);
        QVERIFY(!choice->findChild<QListWidget *>());
        click(child<QPushButton>(choice, u"cancelButton"_s));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"groupSelectionDialog"_s));
        QTest::qWait(50);
        QVERIFY(!dialogNamed(screen.get(), u"emailImportProgressDialog"_s));
        // Cancelling the choice starts no import and stores nothing.
        QCOMPARE(baseEmails(), QStringList());
    }

    void importFailure()
    {
        const EmailGroup clients = addGroup(u"Клиенты"_s);
        addMembers(clients, {u"kept@x.ru"_s});
        TestSupport::await(DatabaseService().execute(
            u"CREATE TRIGGER fail_on_boom BEFORE INSERT ON email_addresses WHEN NEW.email = 'boom@x.ru' "
            "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"_s));
        // The failed transaction logs one info message matching this pattern; the test fails if it
        // is not logged.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Ошибка в транзакции"_s));
        auto screen = openScreen();
        // Passing the group skips the group choice and opens the file dialog directly.
        screen->importEmailsFromFile(clients);
        QVERIFY(chooseFile(screen.get(), listFile("a@x.ru\r\nboom@x.ru\r\nc@x.ru\r\n")));

        EmailImportProgressDialog *progress = waitForImportEnd(screen.get());
        QVERIFY(progress);
        QVERIFY(!progress->importRun().isImporting());
        QVERIFY2(progress->importRun().log().last().contains(u"] ОШИБКА: "_s), qPrintable(progress->importRun().log().last()));
        QCOMPARE(labelText(progress, u"addedLabel"_s), u"Добавлено: 1"_s);
        auto *close = child<QPushButton>(progress, u"closeButton"_s);
        // After a failure the close button is shown, unlike a successful run, where the dialog
        // closes itself.
        QVERIFY(close->isVisible());
        click(close);
        QTRY_VERIFY(!dialogNamed(screen.get(), u"emailImportProgressDialog"_s));
        // Nothing of the list was stored, so no success is reported.
        QVERIFY(lastMessage(screen.get()).text.startsWith(u"Ошибка при импорте email адресов: "_s));
        QVERIFY(lastMessage(screen.get()).text.contains(u"disk gone"_s));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        // The completion after the pause does not run a second time.
        QTest::qWait(1500);
        QCOMPARE(messageCount(screen.get()), 1);
        // Only the address seeded before the import remains.
        QCOMPARE(baseEmails(), QStringList{u"kept@x.ru"_s});
    }
};

// QTEST_MAIN creates the application object that widget tests need and runs each private slot as a
// test, with each _data slot feeding rows to its test.
QTEST_MAIN(TestEmailGroupsScreen)
#include "tst_email_groups_screen.moc"
