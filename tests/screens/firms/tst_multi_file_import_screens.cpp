/*
 * Drives the two multi-file import screens: SimplifiedImportScreen, which imports each picked file
 * into a group named after that file, and GroupedImportScreen, which imports every picked file
 * into one chosen or newly created group. Files arrive through a FirmFileDialog picker hook that
 * pickWith installs and cleanup removes. Each test starts from an empty account folder and input
 * folder. Screens are operated with the ScreenDriver helpers, and outcomes are read from the
 * per-file result cards, the message bar, the screen log and the store.
 */
#include "data/firm_dao.h"
#include "firm_import_fixture.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/card.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/top_bar.h"
#include "screens/firms/create_group_dialog.h"
#include "screens/firms/firm_file_dialog.h"
#include "screens/firms/grouped_import_screen.h"
#include "screens/firms/simplified_import_screen.h"
#include "services/imports/firm_files_import.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;
using namespace FirmImportFixture;

using Files = QList<std::pair<QString, QByteArray>>;
// Registers the list of file-name and content pairs as a metatype so it can serve as a QtTest data
// column.
Q_DECLARE_METATYPE(Files)

class TestMultiFileImportScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void simplifiedRun_data();
    void simplifiedRun();
    void pickingAndClearing();
    void clearingDuringARunEndsIt();
    void closingDuringARunEndsIt();
    void groupedRun();
    void groupedCreateGroupDialog();
};

namespace {

// Shortcut to the store singleton shared by the screens and the tests.
LocalStorageService &store() { return LocalStorageService::instance(); }

// Completes at once with the given list, in the task type the picker hook returns.
QCoro::Task<QStringList> givePaths(QStringList paths) { co_return paths; }

void pickWith(const QStringList &paths)
{
    // Answers with the paths only when the screen asks for several files; a single-file request
    // gets an empty list.
    FirmFileDialog::setPickerForTesting([paths](QWidget *, bool multiple) {
        return givePaths(multiple ? paths : QStringList());
    });
}

// Each file's card as "tone: text | text | …", in the order shown.
QStringList resultCards(QWidget *screen)
{
    QStringList cards;
    Card *results = cardTitled(screen, u"Результаты по файлам"_s);
    // Only visible cards that carry a fileName property count, which skips the results card itself
    // and any hidden ones; the texts of non-empty labels other than CardTitle are joined in child
    // order, giving for example "green: Кафе.csv | Группа: Кафе (создана новая) | ✓ Импортировано:
    // 2 | ✗ Пропущено: 0".
    for (Card *card : results->findChildren<Card *>()) {
        if (!card->property("fileName").isValid() || !card->isVisibleTo(results))
            continue;
        QStringList texts;
        for (QLabel *label : card->findChildren<QLabel *>()) {
            if (!label->text().isEmpty() && label->objectName() != u"CardTitle"_s)
                texts.append(label->text());
        }
        // Success maps to green, Error to red, and any other tone to other.
        const QString tone = card->tone() == Card::Tone::Success ? u"green"_s
                             : card->tone() == Card::Tone::Error ? u"red"_s
                                                                 : u"other"_s;
        cards.append(tone + u": "_s + texts.join(u" | "_s));
    }
    return cards;
}

QPushButton *importButton(QWidget *screen) { return screen->findChild<QPushButton *>(u"ImportButton"_s); }

// Gives a default Message when the screen has no bar, so callers can compare fields without
// checking for a bar first.
MessageBar::Message lastBar(QWidget *screen)
{
    const MessageBar *bar = MessageBar::find(screen);
    return bar ? bar->current() : MessageBar::Message{};
}

// The reason expected for a refused .xls file, both on its card and in the log.
const QString kRefused =
    u"Критическая ошибка импорта: Формат файла не поддерживается: импортируются только файлы .xlsx"_s;

} // namespace

// Runs once before all tests; the user_id setting stays in effect for the whole run.
void TestMultiFileImportScreens::initTestCase() { SettingsStore::setInt(u"user_id"_s, 6); }

void TestMultiFileImportScreens::init()
{
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    // Also clears the input folder under the test root, so files written by earlier tests do not
    // linger.
    QDir(TestSupport::testRoot() + u"/input"_s).removeRecursively();
    TestSupport::await(store().init());
}

void TestMultiFileImportScreens::cleanup() { FirmFileDialog::setPickerForTesting({}); }

// Rows give the files to pick, groups stored beforehand, whether the first file was imported
// earlier into no group, the expected bar, the expected card strings, and all group names
// afterwards in store order.
void TestMultiFileImportScreens::simplifiedRun_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("groupsBefore");
    QTest::addColumn<bool>("importedBefore");
    QTest::addColumn<QString>("barText");
    QTest::addColumn<MessageBar::Kind>("barKind");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QStringList>("groupsAfter");

    const QByteArray cafes = "Name,Email\nАльфа,a@x.ru\nБета,b@x.ru\n";
    // A group is named after the file minus its last extension only: "Рестораны.Москва.csv" gives
    // "Рестораны.Москва".
    QTest::newRow("new groups")
        << Files{{u"Кафе.csv"_s, cafes}, {u"Рестораны.Москва.csv"_s, "Name,Email\nГамма,c@x.ru\n"}} << QStringList()
        << false << u"Импорт завершен: 3 импортировано, 0 пропущено"_s << MessageBar::Kind::Success
        << QStringList{u"green: Кафе.csv | Группа: Кафе (создана новая) | ✓ Импортировано: 2 | ✗ Пропущено: 0"_s,
                       u"green: Рестораны.Москва.csv | Группа: Рестораны.Москва (создана новая) | ✓ Импортировано: 1 | "
                       u"✗ Пропущено: 0"_s}
        << QStringList{u"Кафе"_s, u"Рестораны.Москва"_s};
    // A refused file is a failure with its reason, not a green card of zeros.
    QTest::newRow("existing group and a refused file")
        << Files{{u"Кафе.csv"_s, cafes}, {u"Старые.xls"_s, cafes}} << QStringList{u"Кафе"_s, u"кафе"_s} << false
        << u"Импорт завершен: 2 импортировано, 0 пропущено"_s << MessageBar::Kind::Success
        << QStringList{u"green: Кафе.csv | Группа: Кафе (использована существующая) | ✓ Импортировано: 2 | ✗ Пропущено: 0"_s,
                       u"red: Старые.xls | Группа: Старые (создана новая) | Ошибка: "_s + kRefused}
        << QStringList{u"Кафе"_s, u"кафе"_s, u"Старые"_s};
    // Both firms are stored already, so the bar is a warning with 2 skipped, and the card stays
    // green while listing the skip reasons.
    QTest::newRow("nothing new")
        << Files{{u"Кафе.csv"_s, cafes}} << QStringList() << true << u"Импорт завершен: 0 импортировано, 2 пропущено"_s
        << MessageBar::Kind::Warning
        << QStringList{u"green: Кафе.csv | Группа: Кафе (создана новая) | ✓ Импортировано: 0 | ✗ Пропущено: 2 | "
                       u"  - Без email: 0 |   - Дубликаты: 0 |   - В БД: 2 |   - Ошибки: 0"_s}
        << QStringList{u"Кафе"_s};
}

void TestMultiFileImportScreens::simplifiedRun()
{
    QFETCH(Files, files);
    QFETCH(QStringList, groupsBefore);
    QFETCH(bool, importedBefore);
    QFETCH(QString, barText);
    QFETCH(MessageBar::Kind, barKind);
    QFETCH(QStringList, cards);
    QFETCH(QStringList, groupsAfter);

    for (const QString &name : groupsBefore)
        storedGroup(name);
    QStringList paths;
    for (const auto &[name, content] : files)
        paths.append(writeInput(name, content));
    // The first file goes into no group beforehand, so the screen's run finds every address
    // present.
    if (importedBefore)
        TestSupport::await(FirmDao().importFirmsFromFile(paths.first(), std::nullopt));

    int completed = 0;
    SimplifiedImportScreen screen([&completed] { ++completed; });
    screen.resize(800, 1000);
    screen.show();
    QCOMPARE(screen.findChild<TopBar *>()->title(), u"Упрощенный импорт фирм"_s);
    pickWith(paths);
    click(screen.findChild<QPushButton *>(u"PickFilesButton"_s));
    QTRY_COMPARE(screen.selectedFiles(), paths);
    QCOMPARE(importButton(&screen)->text(), u"Импортировать все файлы"_s);

    click(importButton(&screen));
    // The run starts within the click: the flag is set and the button is disabled and reads
    // "Импорт..." before any event-loop turn.
    QVERIFY(screen.isImporting());
    QVERIFY(!importButton(&screen)->isEnabled());
    QCOMPARE(importButton(&screen)->text(), u"Импорт..."_s);
    QTRY_COMPARE(completed, 1);
    QVERIFY(!screen.isImporting());

    QCOMPARE(lastBar(&screen).text, barText);
    QCOMPARE(lastBar(&screen).kind, barKind);
    // The result bar is shown for 5000 ms.
    QCOMPARE(lastBar(&screen).durationMs, 5000);
    QTRY_COMPARE(resultCards(&screen), cards);

    QStringList groupNames;
    for (const FirmGroup &group : store().getAllFirmGroups())
        groupNames.append(group.name);
    QCOMPARE(groupNames, groupsAfter);

    const QStringList log = messagesOf(screen.logs());
    // The log opens with a four-line header between separators, holds a line per file such as "---
    // Файл 1/2: Кафе.csv ---", and has the processed-file count fifth from its end.
    QCOMPARE(log.mid(0, 4), (QStringList{FirmFilesImport::kSeparator, u"НАЧАЛО УПРОЩЕННОГО ИМПОРТА"_s,
                                         u"Всего файлов: "_s + QString::number(files.size()), FirmFilesImport::kSeparator}));
    QVERIFY(log.contains(u"--- Файл 1/"_s + QString::number(files.size()) + u": "_s + files.first().first + u" ---"_s));
    QCOMPARE(log.mid(log.size() - 5, 1), QStringList{u"Обработано файлов: "_s + QString::number(files.size())});
    // The same files can be imported again.
    QVERIFY(importButton(&screen)->isEnabled());
    QCOMPARE(importButton(&screen)->text(), u"Импортировать все файлы"_s);
}

// The list shows base names without the a/ and b/ folders; the second file is no valid workbook,
// yet it can still be picked.
void TestMultiFileImportScreens::pickingAndClearing()
{
    const QStringList paths = {writeInput(u"a/Первый.csv"_s, "Name,Email\nА,a@x.ru\n"),
                               writeInput(u"b/Второй.xlsx"_s, "x")};
    SimplifiedImportScreen screen([] {});
    screen.resize(800, 1000);
    screen.show();
    auto *title = screen.findChild<QLabel *>(u"PickedFilesTitle"_s);
    auto *clear = screen.findChild<QToolButton *>(u"ClearFilesButton"_s);
    QCOMPARE(title->text(), u"Файлы не выбраны"_s);
    QVERIFY(!clear->isVisible());
    QVERIFY(!importButton(&screen)->isEnabled());
    QVERIFY(!cardTitled(&screen, u"Логи импорта"_s)->isVisible());

    // A cancelled dialog changes nothing.
    pickWith({});
    click(screen.findChild<QPushButton *>(u"PickFilesButton"_s));
    QTest::qWait(20);
    QVERIFY(screen.selectedFiles().isEmpty());

    pickWith(paths);
    click(screen.findChild<QPushButton *>(u"PickFilesButton"_s));
    QTRY_COMPARE(title->text(), u"Выбрано файлов: 2"_s);
    auto *list = screen.findChild<QListWidget *>(u"PickedFileList"_s);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), u"Второй.xlsx"_s);
    QCOMPARE(messagesOf(screen.logs()), (QStringList{u"Выбрано файлов: 2"_s, u"  - Первый.csv"_s, u"  - Второй.xlsx"_s}));
    // A new choice replaces the old one, also when only a later file differs.
    const QStringList other = {paths[0], writeInput(u"c/Третий.csv"_s, "Name,Email\nВ,c@x.ru\n")};
    pickWith(other);
    click(screen.findChild<QPushButton *>(u"PickFilesButton"_s));
    QTRY_COMPARE(screen.selectedFiles(), other);
    QCOMPARE(list->item(1)->text(), u"Третий.csv"_s);
    QCOMPARE(messagesOf(screen.logs()), (QStringList{u"Выбрано файлов: 2"_s, u"  - Первый.csv"_s, u"  - Третий.csv"_s}));
    pickWith(paths);
    click(screen.findChild<QPushButton *>(u"PickFilesButton"_s));
    QTRY_COMPARE(screen.selectedFiles(), paths);
    // After a pick, the clear button shows with its tooltip and import is enabled.
    QVERIFY(clear->isVisible());
    QCOMPARE(clear->toolTip(), u"Очистить"_s);
    QVERIFY(importButton(&screen)->isEnabled());

    click(importButton(&screen));
    QTRY_VERIFY(!screen.isImporting());
    QTRY_VERIFY(cardTitled(&screen, u"Результаты по файлам"_s)->isVisible());
    // Clearing drops the files, the log and the results, hides both cards and disables import
    // again.
    click(clear);
    QVERIFY(screen.selectedFiles().isEmpty());
    QVERIFY(screen.logs().isEmpty());
    QVERIFY(screen.importResults().isEmpty());
    QVERIFY(!cardTitled(&screen, u"Результаты по файлам"_s)->isVisible());
    QVERIFY(!cardTitled(&screen, u"Логи импорта"_s)->isVisible());
    QCOMPARE(title->text(), u"Файлы не выбраны"_s);
    QVERIFY(!importButton(&screen)->isEnabled());
}

void TestMultiFileImportScreens::clearingDuringARunEndsIt()
{
    const QStringList paths = {writeInput(u"Первый.csv"_s, "Name,Email\nА,a@x.ru\n"),
                               writeInput(u"Второй.csv"_s, "Name,Email\nБ,b@x.ru\n")};
    int completed = 0;
    SimplifiedImportScreen screen([&completed] { ++completed; });
    screen.resize(800, 1000);
    screen.show();
    pickWith(paths);
    click(screen.findChild<QPushButton *>(u"PickFilesButton"_s));
    QTRY_COMPARE(screen.selectedFiles().size(), 2);
    click(importButton(&screen));
    // "Очистить" acts during the run; the pick button does not.
    QVERIFY(!screen.findChild<QPushButton *>(u"PickFilesButton"_s)->isEnabled());
    // Waits until the first file's group is being created, then clears while that file is still
    // being handled.
    QTRY_VERIFY(messagesOf(screen.logs()).contains(u"Создание новой группы: \"Первый\""_s));
    click(screen.findChild<QToolButton *>(u"ClearFilesButton"_s));
    // The run still ends once and writes its summary with one firm imported and no header for the
    // second file; the store holds one group and one firm.
    QTRY_COMPARE(completed, 1);
    const QStringList log = messagesOf(screen.logs());
    QVERIFY(log.contains(u"Обработано файлов: 0"_s));
    QVERIFY(log.contains(u"Всего импортировано фирм: 1"_s));
    QVERIFY(!log.contains(u"--- Файл 2/2: Второй.csv ---"_s));
    QCOMPARE(store().getAllFirmGroups().size(), 1);
    QCOMPARE(store().getAllFirms().size(), 1);
}

void TestMultiFileImportScreens::closingDuringARunEndsIt()
{
    const QStringList paths = {writeInput(u"Первый.csv"_s, "Name,Email\nА,a@x.ru\n"),
                               writeInput(u"Второй.csv"_s, "Name,Email\nБ,b@x.ru\n")};
    Navigator navigator;
    navigator.resize(800, 900);
    // An empty page below the import screen gives the back arrow a page to return to.
    navigator.push(new QWidget);
    int completed = 0;
    // QPointer turns null once the navigator deletes the screen, which the wait below detects.
    QPointer<SimplifiedImportScreen> screen = new SimplifiedImportScreen([&completed] { ++completed; });
    navigator.push(screen);
    navigator.show();
    pickWith(paths);
    click(screen->findChild<QPushButton *>(u"PickFilesButton"_s));
    QTRY_COMPARE(screen->selectedFiles().size(), 2);
    click(importButton(screen));
    QTRY_VERIFY(messagesOf(screen->logs()).contains(u"Создание новой группы: \"Первый\""_s));
    // The back arrow, while the first file's group is being made.
    click(screen->findChild<TopBar *>()->backButton());
    QTRY_VERIFY(!screen);
    // Gives the run time to reach what it would do next; the callback must not fire and no
    // finished-import bar may show on the navigator.
    QTest::qWait(800);
    QCOMPARE(completed, 0);
    QVERIFY(!MessageBar::find(&navigator) || !lastBar(&navigator).text.startsWith(u"Импорт завершен"_s));
    // The group made before closing remains; the first file's single firm may or may not have been
    // stored.
    QCOMPARE(store().getAllFirmGroups().size(), 1);
    QVERIFY(store().getAllFirms().size() <= 1);
}

void TestMultiFileImportScreens::groupedRun()
{
    storedGroup(u"Прочие"_s);
    // "Прочие" is a second group, so the selector has two entries to choose from.
    const qint64 target = storedGroup(u"Детские сады РФ"_s);
    const QStringList paths = {writeInput(u"Детские_сады_Москва.csv"_s, "Name,Email\nСад 1,s1@x.ru\nСад 2,s2@x.ru\n"),
                               writeInput(u"Детские_сады_СПб.csv"_s, "Name,Email\nСад 3,s3@x.ru\nСад 1,s1@x.ru\n")};
    int completed = 0;
    GroupedImportScreen screen([&completed] { ++completed; });
    screen.resize(800, 1000);
    screen.show();
    QCOMPARE(screen.findChild<TopBar *>()->title(), u"Групповой импорт фирм"_s);
    auto *groups = screen.findChild<QComboBox *>(u"GroupSelector"_s);
    QTRY_VERIFY(groups->isVisible());
    QCOMPARE(groups->count(), 2);
    QCOMPARE(groups->itemText(1), u"Детские сады РФ (0 фирм)"_s);
    // The selector has no no-group entry: it starts with nothing chosen, index -1, showing its
    // placeholder.
    QCOMPARE(groups->currentIndex(), -1);
    QCOMPARE(groups->placeholderText(), u"-- Выберите группу --"_s);

    pickWith(paths);
    click(screen.findChild<QPushButton *>(u"PickFilesButton"_s));
    QTRY_COMPARE(screen.selectedFiles().size(), 2);
    // Files alone are not enough: a group must be chosen.
    QVERIFY(!importButton(&screen)->isEnabled());
    // Picks the target group, emitting activated as a user choice would.
    groups->setCurrentIndex(1);
    Q_EMIT groups->activated(1);
    QCOMPARE(screen.selectedGroupId(), std::optional<qint64>(target));
    QCOMPARE(messagesOf(screen.logs()).last(), u"Выбрана группа: \"Детские сады РФ\""_s);
    QCOMPARE(importButton(&screen)->text(), u"Импортировать все файлы в группу"_s);

    click(importButton(&screen));
    // During the run the group selector and the create-group button are disabled; the selector is
    // enabled again once the run completes.
    QVERIFY(!groups->isEnabled());
    QVERIFY(!screen.findChild<QPushButton *>(u"CreateGroupTextButton"_s)->isEnabled());
    QTRY_COMPARE(completed, 1);
    QVERIFY(groups->isEnabled());
    // 2 firms from the Moscow file plus 1 from the SPb file make 3 imported, and the repeated "Сад
    // 1" makes 1 skipped.
    QCOMPARE(lastBar(&screen).text, u"Импорт завершен: 3 импортировано, 1 пропущено в группу \"Детские сады РФ\""_s);
    QCOMPARE(lastBar(&screen).kind, MessageBar::Kind::Success);
    QTRY_COMPARE(resultCards(&screen),
                 (QStringList{u"green: Детские_сады_Москва.csv | Группа: Детские сады РФ | ✓ Импортировано: 2 | ✗ Пропущено: 0"_s,
                              u"green: Детские_сады_СПб.csv | Группа: Детские сады РФ | ✓ Импортировано: 1 | ✗ Пропущено: 1 | "
                              u"  - Без email: 0 |   - Дубликаты: 0 |   - В БД: 1 |   - Ошибки: 0"_s}));
    const QStringList log = messagesOf(screen.logs());
    // This header has five lines, adding the target group with its id.
    QCOMPARE(log.mid(0, 5), (QStringList{FirmFilesImport::kSeparator, u"НАЧАЛО ГРУППОВОГО ИМПОРТА В ОДНУ ГРУППУ"_s,
                                         u"Всего файлов: 2"_s,
                                         u"Группа: \"Детские сады РФ\" (ID: "_s + QString::number(target) + u')',
                                         FirmFilesImport::kSeparator}));
    QCOMPARE(log.last(), u"Все файлы сохранены в группе: \"Детские сады РФ\""_s);
    QCOMPARE(store().getAllFirmGroups().size(), 2);
    QCOMPARE(TestSupport::await(FirmDao().getFirmsByGroupId(target)).size(), 3);
}

void TestMultiFileImportScreens::groupedCreateGroupDialog()
{
    // An existing "Кафе", so the dialog's new group repeats that name.
    storedGroup(u"Кафе"_s);
    GroupedImportScreen screen([] {});
    screen.resize(800, 1000);
    screen.show();
    auto *groups = screen.findChild<QComboBox *>(u"GroupSelector"_s);
    QTRY_VERIFY(groups->isVisible());

    click(screen.findChild<QPushButton *>(u"CreateGroupTextButton"_s));
    CreateGroupDialog *dialog = openDialog<CreateGroupDialog>(&screen);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Создать новую группу"_s);
    // A blank name is refused: the dialog stays open and shows the error on its own bar.
    type(dialog->nameField()->lineEdit(), u"  "_s);
    click(dialog->findChild<QPushButton *>(u"CreateGroupButton"_s));
    QVERIFY(openDialog<CreateGroupDialog>(&screen));
    QCOMPARE(lastBar(dialog).text, u"Название группы не может быть пустым"_s);
    QCOMPARE(lastBar(dialog).kind, MessageBar::Kind::Error);

    // A name that is taken makes a second group of that name.
    type(dialog->nameField()->lineEdit(), u" Кафе "_s);
    type(dialog->descriptionField()->lineEdit(), u"  "_s);
    click(dialog->findChild<QPushButton *>(u"CreateGroupButton"_s));
    // Accepting closes the dialog, reloads the selector to two entries and selects the new group
    // at index 1.
    QTRY_VERIFY(!openDialog<CreateGroupDialog>(&screen));
    QTRY_COMPARE(groups->count(), 2);
    const FirmGroup made = store().getAllFirmGroups().last();
    QCOMPARE(made.name, u"Кафе"_s);
    QCOMPARE(made.description, std::optional<QString>());
    QCOMPARE(made.userId, std::optional<qint64>());
    QCOMPARE(screen.selectedGroupId(), made.id);
    QCOMPARE(groups->currentIndex(), 1);
    QCOMPARE(messagesOf(screen.logs()).last(),
             u"Создана новая группа: \"Кафе\" (ID: "_s + QString::number(*made.id) + u')');

    // Cancelling creates nothing.
    click(screen.findChild<QPushButton *>(u"CreateGroupTextButton"_s));
    // Rejecting the dialog directly; the short wait lets any follow-up run before the group count
    // is checked.
    openDialog<CreateGroupDialog>(&screen)->reject();
    QTest::qWait(20);
    QCOMPARE(store().getAllFirmGroups().size(), 2);
}

// QTEST_MAIN creates the application the widgets need and runs every slot; the moc include
// supplies the Q_OBJECT code for this class.
QTEST_MAIN(TestMultiFileImportScreens)
#include "tst_multi_file_import_screens.moc"
