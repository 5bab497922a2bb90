/*
 * Tests the import of firm files, run either with one group per file or into a single existing
 * group, against a real local account folder that is wiped and re-created before each test. Each
 * test fills a Run, which wires the import's hooks to plain fields: the file list is read through
 * a hook, log lines and per-file result maps are collected, filesDone calls are counted, and alive
 * decides whether the run may go on. Tests then check the returned totals, which are empty when
 * the run was stopped. They also check the exact log lines, the results keyed by bare file name,
 * and what the store holds afterwards.
 */
#include "data/firm_dao.h"
#include "models/json_codec.h"
#include "platform/app_error.h"
#include "platform/settings_store.h"
#include "services/imports/firm_files_import.h"
#include "states/firm_group_form.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestFirmFilesImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void names_data();
    void names();
    void groupPerFile();
    void groupNamesAreExact();
    void sameNameFromTwoFolders();
    void refusedFileIsAFailure_data();
    void refusedFileIsAFailure();
    void failedGroupCreationGoesOn();
    void emptiedSelectionEndsAfterTheFileInProgress();
    void closedScreenStopsTheRun();
    void intoOneGroup();
    void newGroupFromTheForm_data();
    void newGroupFromTheForm();
};

namespace {

LocalStorageService &store() { return LocalStorageService::instance(); }

// Creates the parent folder first, so names with subfolders such as "a/Бары.csv" can be written;
// init removes the whole input folder again.
QString inputPath(const QString &name)
{
    const QString path = TestSupport::testRoot() + u"/input/"_s + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

QString writeInput(const QString &name, const QByteArray &content)
{
    const QString path = inputPath(name);
    TestSupport::writeFile(path, content);
    return path;
}

// A workbook written by openpyxl from rows of texts; see make_workbook.py.
QString writeWorkbook(const QString &name, const QList<QStringList> &rows)
{
    // Each row becomes a list of string cells, and all rows go into one sheet named "Фирмы".
    ValueList sheetRows;
    for (const QStringList &row : rows) {
        ValueList cells;
        for (const QString &cell : row)
            cells.emplace_back(cell);
        sheetRows.emplace_back(std::move(cells));
    }
    RecordMap sheet;
    sheet.append(u"name"_s, u"Фирмы"_s);
    sheet.append(u"rows"_s, std::move(sheetRows));
    RecordMap recipe;
    recipe.append(u"writer"_s, u"openpyxl"_s);
    recipe.append(u"sheets"_s, ValueList{Value(sheet)});
    // The recipe is serialized to JSON and built at the input path; the path makeWorkbook returns
    // is what the test passes on as a file.
    return TestSupport::makeWorkbook(JsonCodec::write(recipe), inputPath(name));
}

// Creates a group with only a name set and waits for its new id; tests use it to seed groups the
// import must or must not reuse.
qint64 storedGroup(const QString &name)
{
    FirmGroup group;
    group.name = name;
    return TestSupport::await(FirmDao().createGroup(group));
}

// Drives one run and keeps what it reported, the way a screen does.
struct Run {
    FirmDao dao;
    QStringList files;
    QStringList log;
    RecordMap results;
    int filesDoneCalls = 0;
    // Defaults to true, so a run is only stopped when a test replaces it.
    std::function<bool()> alive = [] { return true; };
    // Called after the line has been appended to log, so a test can clear files or flip alive
    // while a file is under way.
    std::function<void(const QString &)> onLog;

    // Builds a new import on each call; every hook captures this, so the Run must outlive the
    // awaited run.
    FirmFilesImport import()
    {
        FirmFilesImport::Hooks hooks;
        // Returns the current member rather than a copy taken at start, so a test that clears
        // files mid-run is seen by the import.
        hooks.files = [this] { return files; };
        hooks.log = [this](const QString &message) {
            log.append(message);
            if (onLog)
                onLog(message);
        };
        // Keyed by bare file name; sameNameFromTwoFolders expects a second report under the same
        // name to replace the first.
        hooks.fileResult = [this](const QString &name, const RecordMap &result) { results.insert(name, result); };
        hooks.filesDone = [this] { ++filesDoneCalls; };
        hooks.alive = [this] { return alive(); };
        return FirmFilesImport(dao, std::move(hooks));
    }
    // Empty when the run was stopped through alive, as in closedScreenStopsTheRun.
    std::optional<FirmFilesImport::Totals> groupPerFile() { return TestSupport::await(import().runGroupPerFile()); }
    std::optional<FirmFilesImport::Totals> intoGroup(qint64 id, const QString &name)
    {
        return TestSupport::await(import().runIntoGroup(id, name));
    }
    // Gives an empty map when the name was never reported or its value is not a map, so callers
    // can chain value() without checking first.
    RecordMap result(const QString &name) const
    {
        const Value *value = results.find(name);
        return value && value->isMap() ? value->toMap() : RecordMap();
    }
};

QList<FirmGroup> groups() { return store().getAllFirmGroups(); }

// Closing block the group-per-file run is expected to end with: a blank line, the banner between
// two separators, then file counts and firm totals.
QStringList closing(int processed, int done, int failed, qint64 imported, qint64 skipped)
{
    return {QString(),
            FirmFilesImport::kSeparator,
            u"ИМПОРТ ЗАВЕРШЕН"_s,
            FirmFilesImport::kSeparator,
            u"Обработано файлов: "_s + QString::number(processed),
            u"Успешно: "_s + QString::number(done),
            u"С ошибками: "_s + QString::number(failed),
            u"Всего импортировано фирм: "_s + QString::number(imported),
            u"Всего пропущено фирм: "_s + QString::number(skipped)};
}

// Per-file counter block; the no-email, in-file duplicate and error counts stay at 0 because no
// input here produces them.
QStringList counterLines(qint64 imported, qint64 skipped, qint64 inDb)
{
    return {u"✓ Импортировано: "_s + QString::number(imported) + u" фирм"_s,
            u"✗ Пропущено: "_s + QString::number(skipped) + u" фирм"_s,
            u"  - Без email: 0"_s,
            u"  - Дубликаты в файле: 0"_s,
            u"  - Уже в БД: "_s + QString::number(inDb),
            u"  - Ошибки: 0"_s};
}

} // namespace

// Sets the account's user id once; auto-created groups are still expected to carry no user id,
// while the form sets one.
void TestFirmFilesImport::initTestCase() { SettingsStore::setInt(u"user_id"_s, 9); }

// Removes the account and input folders, then re-initialises the store, so each test starts with
// no groups and no firms.
void TestFirmFilesImport::init()
{
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    QDir(TestSupport::testRoot() + u"/input"_s).removeRecursively();
    TestSupport::await(store().init());
}

// Covers both separator styles; only the last extension is dropped, and a name without a point is
// kept whole.
void TestFirmFilesImport::names_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("groupName");
    QTest::newRow("slashes") << u"/home/u/Пекарни_Екатеринбург.xlsx"_s << u"Пекарни_Екатеринбург.xlsx"_s
                             << u"Пекарни_Екатеринбург"_s;
    QTest::newRow("backslashes") << u"C:\\Базы\\Кафе.csv"_s << u"Кафе.csv"_s << u"Кафе"_s;
    QTest::newRow("several points") << u"/d/Рестораны.Москва.xlsx"_s << u"Рестораны.Москва.xlsx"_s
                                    << u"Рестораны.Москва"_s;
    QTest::newRow("no point") << u"/d/Салоны"_s << u"Салоны"_s << u"Салоны"_s;
    QTest::newRow("no folder") << u"Бары.csv"_s << u"Бары.csv"_s << u"Бары"_s;
}

void TestFirmFilesImport::names()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, groupName);
    QCOMPARE(FirmFilesImport::fileNameOf(path), fileName);
    QCOMPARE(FirmFilesImport::groupNameOf(fileName), groupName);
}

void TestFirmFilesImport::groupPerFile()
{
    Run run;
    // Both files yield the group name "Кафе", so the second reuses the group; "Бета" appears in
    // both, so the CSV skips it as already stored.
    run.files = {writeWorkbook(u"Кафе.xlsx"_s, {{u"Наименование"_s, u"E-mail"_s},
                                                {u"Альфа"_s, u"a@x.ru"_s},
                                                {u"Бета"_s, u"b@x.ru"_s}}),
                 writeInput(u"Кафе.csv"_s, "Name,Email\nБета,b@x.ru\nГамма,c@x.ru\n")};
    QElapsedTimer clock;
    clock.start();
    // With two files that is 2 × 100 + 2 × 200 = 600 ms, the lower bound checked next.
    const auto totals = run.groupPerFile();
    QVERIFY(totals);
    // 100 ms after each group step and 200 ms after each imported file.
    QVERIFY(clock.elapsed() >= 600);
    // 2 firms from the workbook plus 1 new one from the CSV gives 3 imported, and the repeated
    // "Бета" gives 1 skipped.
    QCOMPARE(totals->imported, 3);
    QCOMPARE(totals->skipped, 1);
    QCOMPARE(totals->done, 2);
    QCOMPARE(totals->failed, 0);

    QCOMPARE(groups().size(), 1);
    const FirmGroup group = groups().first();
    QCOMPARE(group.name, u"Кафе"_s);
    // The description names the file that created the group, not the later one that reused it.
    QCOMPARE(group.description, std::optional<QString>(u"Автоматически создана при импорте из файла Кафе.xlsx"_s));
    QCOMPARE(group.userId, std::optional<qint64>());
    QVERIFY(group.createdAt && group.updatedAt);
    const QString id = QString::number(*group.id);

    // Only the first file logs group creation; the second logs the reuse warning with the same id.
    QStringList expected{FirmFilesImport::kSeparator, u"НАЧАЛО УПРОЩЕННОГО ИМПОРТА"_s, u"Всего файлов: 2"_s,
                         FirmFilesImport::kSeparator, QString(), u"--- Файл 1/2: Кафе.xlsx ---"_s,
                         u"Создание новой группы: \"Кафе\""_s, u"✓ Группа создана с ID: "_s + id,
                         u"Импорт фирм из файла..."_s};
    expected += counterLines(2, 0, 0);
    expected += {QString(), u"--- Файл 2/2: Кафе.csv ---"_s,
                 u"⚠ Группа \"Кафе\" уже существует (ID: "_s + id + u"), используем её"_s, u"Импорт фирм из файла..."_s};
    expected += counterLines(1, 1, 1);
    expected += closing(2, 2, 0, 3, 1);
    QCOMPARE(run.log, expected);
    // filesDone is reported once for the whole run, not once per file.
    QCOMPARE(run.filesDoneCalls, 1);

    // The ordered comparison expects keys in the order the files were run.
    QCOMPARE(run.results.keys(), (QStringList{u"Кафе.xlsx"_s, u"Кафе.csv"_s}));
    const RecordMap first = run.result(u"Кафе.xlsx"_s);
    QCOMPARE(first.value(u"groupName"_s), Value(u"Кафе"_s));
    QCOMPARE(first.value(u"groupId"_s), Value(*group.id));
    QCOMPARE(first.value(u"imported"_s), Value(qint64(2)));
    QCOMPARE(first.value(u"success"_s), Value(true));
    QCOMPARE(first.value(u"groupExisted"_s), Value(false));
    const RecordMap second = run.result(u"Кафе.csv"_s);
    QCOMPARE(second.value(u"groupExisted"_s), Value(true));
    QCOMPARE(second.value(u"skippedAlreadyInDB"_s), Value(qint64(1)));

    // Every firm is in the group and on disk once the run is over.
    const ValueList onDisk =
        JsonCodec::parse(TestSupport::readFile(LocalStorageService::accountFolder() + u"/firms.json"_s)).toList();
    QCOMPARE(onDisk.size(), size_t(3));
    for (const Value &firm : onDisk)
        QCOMPARE(firm.toMap().value(u"group_id"_s), Value(*group.id));
}

void TestFirmFilesImport::groupNamesAreExact()
{
    // Differ from "Кафе" only by case and by a trailing space, so an exact name match must find
    // neither.
    const qint64 lower = storedGroup(u"кафе"_s);
    const qint64 padded = storedGroup(u"Кафе "_s);
    Run run;
    run.files = {writeInput(u"Кафе.csv"_s, "Name,Email\nА,a@x.ru\n")};
    QVERIFY(run.groupPerFile());
    QCOMPARE(groups().size(), 3);
    // Relies on the store listing groups in creation order, so the last one is the group the run
    // made.
    const qint64 made = *groups().last().id;
    QVERIFY(made != lower && made != padded);
    QCOMPARE(run.result(u"Кафе.csv"_s).value(u"groupExisted"_s), Value(false));
    QCOMPARE(TestSupport::await(FirmDao().getFirmsByGroupId(made)).size(), 1);
}

void TestFirmFilesImport::sameNameFromTwoFolders()
{
    Run run;
    // Different folders with the same file name give one group name and one result key, since only
    // the bare name is used.
    run.files = {writeInput(u"a/Бары.csv"_s, "Name,Email\nА,a@x.ru\nБ,b@x.ru\n"),
                 writeInput(u"b/Бары.csv"_s, "Name,Email\nВ,c@x.ru\n")};
    const auto totals = run.groupPerFile();
    QVERIFY(totals);
    QCOMPARE(totals->imported, 3);
    QCOMPARE(totals->done, 2);
    // One entry, holding the later file's result.
    QCOMPARE(run.results.keys(), QStringList{u"Бары.csv"_s});
    QCOMPARE(run.result(u"Бары.csv"_s).value(u"imported"_s), Value(qint64(1)));
    QCOMPARE(groups().size(), 1);
}

void TestFirmFilesImport::refusedFileIsAFailure_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    // An empty error column means only the common "Критическая ошибка импорта: " prefix is
    // checked.
    QTest::newRow("old Excel format")
        << u"Старые.xls"_s << QByteArray("Name,Email\nА,a@x.ru\n")
        << u"Критическая ошибка импорта: Формат файла не поддерживается: импортируются только файлы .xlsx"_s;
    QTest::newRow("not a workbook") << u"Битый.xlsx"_s << QByteArray("not a zip at all") << QString();
    QTest::newRow("CSV not in UTF-8") << u"Кодировка.csv"_s << QByteArray("Name,Email\n\xcf\xf0\xe8,a@x.ru\n")
                                      << QString();
}

void TestFirmFilesImport::refusedFileIsAFailure()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    // Pre-creates the group the refused file would use, so its result reports groupExisted true
    // and the test can check that no firm reached it.
    const qint64 existing = storedGroup(FirmFilesImport::groupNameOf(fileName));
    Run run;
    run.files = {writeInput(fileName, content), writeInput(u"Хорошие.csv"_s, "Name,Email\nА,a@x.ru\n")};
    const auto totals = run.groupPerFile();
    QVERIFY(totals);
    QCOMPARE(totals->done, 1);
    QCOMPARE(totals->failed, 1);
    QCOMPARE(totals->imported, 1);

    const RecordMap failed = run.result(fileName);
    QCOMPARE(failed.value(u"success"_s), Value(false));
    QCOMPARE(failed.value(u"groupName"_s), Value(FirmFilesImport::groupNameOf(fileName)));
    QCOMPARE(failed.value(u"groupExisted"_s), Value(true));
    // A failed file reports no imported count at all, not a zero.
    QVERIFY(!failed.find(u"imported"_s));
    const QString reason = failed.value(u"error"_s).toString();
    QVERIFY2(reason.startsWith(u"Критическая ошибка импорта: "_s), qPrintable(reason));
    if (!error.isEmpty())
        QCOMPARE(reason, error);
    QVERIFY(run.log.contains(u"✗ ОШИБКА при импорте файла: "_s + reason));
    // No counter block is written for a refused file.
    QVERIFY(!run.log.contains(u"✓ Импортировано: 0 фирм"_s));
    // Third line from the end of the closing block is the failed-file count.
    QCOMPARE(run.log.mid(run.log.size() - 3, 1), QStringList{u"С ошибками: 1"_s});
    QCOMPARE(TestSupport::await(FirmDao().getFirmsByGroupId(existing)).size(), 0);
}

void TestFirmFilesImport::failedGroupCreationGoesOn()
{
    // A folder where the group file belongs: every save of the account fails.
    const QString groupsFile = LocalStorageService::accountFolder() + u"/firm_groups.json"_s;
    QFile::remove(groupsFile);
    // A folder at the path of the groups file makes every write of it fail, so each group creation
    // fails.
    QVERIFY(QDir().mkpath(groupsFile));
    Run run;
    run.files = {writeInput(u"Первый.csv"_s, "Name,Email\nА,a@x.ru\n"), writeInput(u"Второй.csv"_s, "Name,Email\nБ,b@x.ru\n")};
    const auto totals = run.groupPerFile();
    QVERIFY(totals);
    // Both files fail, yet the run goes on to the second and still writes the full closing block.
    QCOMPARE(totals->done, 0);
    QCOMPARE(totals->failed, 2);
    const RecordMap first = run.result(u"Первый.csv"_s);
    QCOMPARE(first.value(u"success"_s), Value(false));
    QCOMPARE(first.value(u"groupName"_s), Value(u"Первый"_s));
    // Unknown whether the group exists, so the card shows it as the one being made.
    QVERIFY(!first.find(u"groupExisted"_s));
    QVERIFY2(first.value(u"error"_s).toString().startsWith(u"Не удалось записать "_s),
             qPrintable(first.value(u"error"_s).toString()));
    QVERIFY(run.log.contains(u"--- Файл 2/2: Второй.csv ---"_s));
    QVERIFY(run.log.contains(u"✗ ОШИБКА при импорте файла: "_s + first.value(u"error"_s).toString()));
    QCOMPARE(run.log.last(), u"Всего пропущено фирм: 0"_s);
}

void TestFirmFilesImport::emptiedSelectionEndsAfterTheFileInProgress()
{
    Run run;
    run.files = {writeInput(u"Первый.csv"_s, "Name,Email\nА,a@x.ru\n"), writeInput(u"Второй.csv"_s, "Name,Email\nБ,b@x.ru\n")};
    // "Очистить" while the first file is being imported.
    run.onLog = [&run](const QString &message) {
        if (message == u"Импорт фирм из файла..."_s)
            run.files.clear();
    };
    const auto totals = run.groupPerFile();
    QVERIFY(totals);
    // The file under way finishes and counts, but the closing line reports 0 files processed.
    QCOMPARE(totals->done, 1);
    QCOMPARE(totals->imported, 1);
    QCOMPARE(run.results.keys(), QStringList{u"Первый.csv"_s});
    QCOMPARE(groups().size(), 1);
    QVERIFY(run.log.contains(u"Обработано файлов: 0"_s));
    QVERIFY(run.log.contains(u"Всего импортировано фирм: 1"_s));
}

void TestFirmFilesImport::closedScreenStopsTheRun()
{
    Run run;
    run.files = {writeInput(u"Первый.csv"_s, "Name,Email\nА,a@x.ru\n"), writeInput(u"Второй.csv"_s, "Name,Email\nБ,b@x.ru\n")};
    bool open = true;
    // Turned false when the first file's import starts; the run must then end without a result.
    run.alive = [&open] { return open; };
    run.onLog = [&open](const QString &message) {
        if (message == u"Импорт фирм из файла..."_s)
            open = false;
    };
    QVERIFY(!run.groupPerFile());
    // The file under way was stored; nothing after it ran.
    QCOMPARE(store().getAllFirms().size(), 1);
    QCOMPARE(groups().size(), 1);
    // No result, no closing block and no filesDone call are made once the run is stopped.
    QVERIFY(run.results.isEmpty());
    QCOMPARE(run.log.last(), u"Импорт фирм из файла..."_s);
    QCOMPARE(run.filesDoneCalls, 0);
}

void TestFirmFilesImport::intoOneGroup()
{
    const qint64 group = storedGroup(u"Детские сады РФ"_s);
    const QString id = QString::number(group);
    Run run;
    // The .xls file is refused, and the CSV repeats "Сад 1" from the workbook: 1 + 1 = 2 imported,
    // 1 skipped, 1 failed.
    run.files = {writeWorkbook(u"Детские_сады_Москва.xlsx"_s, {{u"Наименование"_s, u"E-mail"_s}, {u"Сад 1"_s, u"s1@x.ru"_s}}),
                 writeInput(u"Детские_сады_СПб.xls"_s, "x"),
                 writeInput(u"Детские_сады_СПб.csv"_s, "Name,Email\nСад 2,s2@x.ru\nСад 1,s1@x.ru\n")};
    const auto totals = run.intoGroup(group, u"Детские сады РФ"_s);
    QVERIFY(totals);
    QCOMPARE(totals->imported, 2);
    QCOMPARE(totals->skipped, 1);
    QCOMPARE(totals->failed, 1);
    QCOMPARE(groups().size(), 1);
    QCOMPARE(TestSupport::await(FirmDao().getFirmsByGroupId(group)).size(), 2);

    // The opening names the target group and its id instead of a per-file group step.
    QCOMPARE(run.log.mid(0, 6), (QStringList{FirmFilesImport::kSeparator, u"НАЧАЛО ГРУППОВОГО ИМПОРТА В ОДНУ ГРУППУ"_s,
                                             u"Всего файлов: 3"_s, u"Группа: \"Детские сады РФ\" (ID: "_s + id + u')',
                                             FirmFilesImport::kSeparator, QString()}));
    QCOMPARE(run.log.mid(6, 2), (QStringList{u"--- Файл 1/3: Детские_сады_Москва.xlsx ---"_s,
                                             u"Импорт фирм из файла в группу \"Детские сады РФ\"..."_s}));
    QCOMPARE(run.log.last(), u"Все файлы сохранены в группе: \"Детские сады РФ\""_s);
    // Runs into one group log a different import line that names the group.
    QVERIFY(!run.log.contains(u"Импорт фирм из файла..."_s));

    const RecordMap first = run.result(u"Детские_сады_Москва.xlsx"_s);
    QCOMPARE(first.value(u"groupName"_s), Value(u"Детские сады РФ"_s));
    QCOMPARE(first.value(u"groupId"_s), Value(group));
    // Into-group results never carry groupExisted, failed or not.
    QVERIFY(!first.find(u"groupExisted"_s));
    const RecordMap failed = run.result(u"Детские_сады_СПб.xls"_s);
    QCOMPARE(failed.value(u"groupName"_s), Value(u"Детские сады РФ"_s));
    QCOMPARE(failed.value(u"success"_s), Value(false));
    QVERIFY(!failed.find(u"groupExisted"_s));
}

// Name and description are trimmed; a blank description becomes empty, and a blank name gives no
// group at all.
void TestFirmFilesImport::newGroupFromTheForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<std::optional<QString>>("storedDescription");
    QTest::newRow("trimmed") << u"  Кафе  "_s << u" Все кафе "_s << u"Кафе"_s << std::optional<QString>(u"Все кафе"_s);
    QTest::newRow("blank description") << u"Кафе"_s << u"   "_s << u"Кафе"_s << std::optional<QString>();
    QTest::newRow("blank name") << u"  \t"_s << u"Описание"_s << QString() << std::optional<QString>();
}

void TestFirmFilesImport::newGroupFromTheForm()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, storedName);
    QFETCH(std::optional<QString>, storedDescription);
    // The last argument becomes the group's userId, checked below.
    const std::optional<FirmGroup> group = FirmGroupForm::newGroup(name, description, 1);
    QCOMPARE(group.has_value(), !storedName.isEmpty());
    if (!group)
        return;
    QCOMPARE(group->name, storedName);
    QCOMPARE(group->description, storedDescription);
    QCOMPARE(group->userId, std::optional<qint64>(1));
    // A form group has no id or firm count until it is stored.
    QVERIFY(!group->id && !group->firmsCount);
    // Stored, and a second group of the same name is a group of its own.
    const qint64 first = TestSupport::await(FirmDao().createGroup(*group));
    const qint64 second = TestSupport::await(FirmDao().createGroup(*group));
    QVERIFY(first != second);
    const ValueList onDisk =
        JsonCodec::parse(TestSupport::readFile(LocalStorageService::accountFolder() + u"/firm_groups.json"_s)).toList();
    QCOMPARE(onDisk.size(), size_t(2));
    // The first stored entry carries the trimmed name, not the raw input.
    QCOMPARE(onDisk[0].toMap().value(u"name"_s), Value(storedName));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestFirmFilesImport)
#include "tst_firm_files_import.moc"
