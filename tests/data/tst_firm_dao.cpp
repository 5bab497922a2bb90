/*
 * Tests FirmDao against the shared LocalStorageService singleton: each test starts from an emptied
 * account folder, seeds firms and groups directly, runs a DAO coroutine to completion with
 * TestSupport::await, then checks the returned report map, the store's in-memory lists and the
 * bytes of firms.json. Import reports are compared as JSON text, so key order and every counter
 * matter. Several tests start a task without awaiting it, or change the store from a timer or a
 * progress callback, so that the store changes between the DAO's waits. Failures come back through
 * FirmDao::readFailureOf and FirmDao::saveFailureOf rather than as exceptions, except for the
 * group jobs, which throw.
 */
#include "data/firm_dao.h"
#include "models/json_codec.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

// Each private slot is a Qt Test case: initTestCase runs once, init runs before every test, and
// each name_data table feeds its same-named test once per row.
class TestFirmDao : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void importCounters_data();
    void importCounters();
    void sameFileTwice();
    void importedFirmFields();
    void importStampsFollowTheClock_data();
    void importStampsFollowTheClock();
    void importFirmsFromMaps();
    void importWhoseSaveFails();
    void importIntoADamagedList();
    void readFailingMidwayStoresNothing();
    void tooLargeImportStoresNothing_data();
    void tooLargeImportStoresNothing();
    void tooMuchTextFromMapsStoresNothing();
    void addressStoredDuringTheRead();
    void sameFileTwiceAtOnce();
    void groupCounts();
    void moveFirmsToGroup();
    void moveIntoSameGroupChangesNothing();
    void deleteGroupAndFirms();
    void updateCommercialProposal();
    void importStoresNothingOnceTheAccountIsGone();
    void groupJobsKeepWhatChangedMeanwhile_data();
    void groupJobsKeepWhatChangedMeanwhile();
};

namespace {

// All tests share this one store, so whatever a test leaves in memory carries into the next test
// unless init clears it.
LocalStorageService &store() { return LocalStorageService::instance(); }

// Input files go under the test root's input folder, which init does not remove; mkpath creates
// the folder when it is missing and succeeds when it already exists.
QString writeInput(const QString &name, const QByteArray &content)
{
    const QString folder = TestSupport::testRoot() + u"/input"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    TestSupport::writeFile(path, content);
    return path;
}

// Inserts straight into the store, bypassing the DAO, with a fixed 2020 updatedAt so that tests
// can tell when a DAO job has restamped the firm. Callers read the firm's id from the returned
// copy.
Firm storedFirm(const QString &name, const QString &email, std::optional<qint64> groupId = {})
{
    Firm firm;
    firm.name = name;
    firm.email = email;
    firm.groupId = groupId;
    firm.updatedAt = u"2020-01-01T00:00:00.000"_s;
    TestSupport::await(store().insertFirm(firm));
    return firm;
}

// Creates the group through the DAO and returns the id that createGroup gives it.
qint64 storedGroup(const QString &name)
{
    FirmGroup group;
    group.name = name;
    return TestSupport::await(FirmDao().createGroup(group));
}

// Serialises a report so it can be compared as text; key order is part of the comparison.
QByteArray json(const RecordMap &map) { return JsonCodec::write(map); }

// A CSV of firms "Фирма i" with addresses fi@x.ru.
QString bigCsv(const QString &name, int rows)
{
    QByteArray csv = "Name,Email\n";
    for (int i = 0; i < rows; ++i)
        csv += "Фирма " + QByteArray::number(i) + ",f" + QByteArray::number(i) + "@x.ru\n";
    return writeInput(name, csv);
}

// Raw bytes of the account's firms.json; tests capture it before an import and compare afterwards
// to show that nothing was written.
QByteArray firmsFile() { return TestSupport::readFile(LocalStorageService::accountFolder() + u"/firms.json"_s); }

} // namespace

// Runs once for the whole run, so every test works in the account of the same stored user_id.
void TestFirmDao::initTestCase() { SettingsStore::setInt(u"user_id"_s, 5); }

// Every test starts from an empty account.
void TestFirmDao::init()
{
    // Removing the folder before init means no firms, groups or files survive from the previous
    // test; the check below confirms memory is empty too.
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    TestSupport::await(store().init());
    QCOMPARE(store().getAllFirms().size(), 0);
}

void TestFirmDao::importCounters_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("storedEmails");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("duplicate inside the file")
        << u"firms.csv"_s << QByteArray("Name,Email\nA,a@x.ru\nB,a@x.ru\nC,c@x.ru\n") << QStringList()
        << QByteArray(R"j({"importedCount":2,"skippedCount":1,"skippedNoEmail":0,"skippedDuplicateInFile":1,"skippedAlreadyInDB":0,"skippedError":0,
                         "skippedDetails":[{"row":3,"name":"B","email":"a@x.ru","reason":"Дубликат email в файле (повторяется)"}]})j");
    QTest::newRow("already stored; case and blanks make addresses differ")
        << u"firms.csv"_s << QByteArray("Name,Email\nA,a@x.ru\nB,B@x.ru\nC,c@x.ru\n")
        << QStringList{u"a@x.ru"_s, u"b@x.ru"_s, u" c@x.ru "_s}
        << QByteArray(R"j({"importedCount":2,"skippedCount":1,"skippedNoEmail":0,"skippedDuplicateInFile":0,"skippedAlreadyInDB":1,"skippedError":0,
                         "skippedDetails":[{"row":2,"name":"A","email":"a@x.ru","reason":"Email уже существует в базе данных"}]})j");
    // Rows the reader drops still count for the numbers the report shows.
    QTest::newRow("row numbers are the file's")
        << u"firms.csv"_s << QByteArray("Name,Email\nБез адреса,\n\nA,a@x.ru\n,noname@x.ru\nA2,a@x.ru\n") << QStringList()
        << QByteArray(R"j({"importedCount":1,"skippedCount":1,"skippedNoEmail":0,"skippedDuplicateInFile":1,"skippedAlreadyInDB":0,"skippedError":0,
                         "skippedDetails":[{"row":6,"name":"A2","email":"a@x.ru","reason":"Дубликат email в файле (повторяется)"}]})j");
    // The extension is matched without regard to case.
    QTest::newRow("extension in capitals is still CSV")
        << u"FIRMS.CSV"_s << QByteArray("Name,Email\nA,a@x.ru\n") << QStringList()
        << QByteArray(R"j({"importedCount":1,"skippedCount":0,"skippedNoEmail":0,"skippedDuplicateInFile":0,"skippedAlreadyInDB":0,"skippedError":0,
                         "skippedDetails":[]})j");
    // A fatal read leaves every counter at zero and gives one detail with row 0, empty name and
    // email, and the reason prefixed by the critical-error text.
    QTest::newRow("CSV not in UTF-8")
        << u"firms.csv"_s << QByteArray("Name,Email\n\xc0\xc1,a@x.ru\n") << QStringList()
        << QByteArray(R"j({"importedCount":0,"skippedCount":0,"skippedNoEmail":0,"skippedDuplicateInFile":0,"skippedAlreadyInDB":0,"skippedError":0,
                         "skippedDetails":[{"row":0,"name":"","email":"","reason":"Критическая ошибка импорта: Файл CSV не в кодировке UTF-8"}]})j");
    // Refused by its extension alone, even though the content is valid CSV text.
    QTest::newRow("legacy workbook")
        << u"firms.xls"_s << QByteArray("Name,Email\nA,a@x.ru\n") << QStringList()
        << QByteArray(R"j({"importedCount":0,"skippedCount":0,"skippedNoEmail":0,"skippedDuplicateInFile":0,"skippedAlreadyInDB":0,"skippedError":0,
                         "skippedDetails":[{"row":0,"name":"","email":"","reason":"Критическая ошибка импорта: Формат файла не поддерживается: импортируются только файлы .xlsx"}]})j");
    // For file input, rows without an email or without a name are dropped by the reader and appear
    // in no counter, unlike map input where a missing email counts as skippedNoEmail.
    QTest::newRow("only rows the reader drops")
        << u"firms.csv"_s << QByteArray("Name,Email\nA,\n,b@x.ru\n") << QStringList()
        << QByteArray(R"j({"importedCount":0,"skippedCount":0,"skippedNoEmail":0,"skippedDuplicateInFile":0,"skippedAlreadyInDB":0,"skippedError":0,
                         "skippedDetails":[]})j");
}

void TestFirmDao::importCounters()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, storedEmails);
    QFETCH(QByteArray, expected);
    // Pre-stores one firm per listed address so that the import sees them as already in the
    // database.
    for (const QString &email : storedEmails)
        storedFirm(u"Stored"_s, email);
    const QString path = writeInput(fileName, content);
    const RecordMap result = TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    // Round-tripping the expected literal through parse and write removes its layout whitespace,
    // while key order and values still have to match exactly.
    QCOMPARE(QString::fromUtf8(json(result)), QString::fromUtf8(JsonCodec::write(JsonCodec::parse(expected))));
    const qint64 imported = result.value(u"importedCount"_s).toInt();
    // Every firm the report calls imported must be in memory, next to the pre-stored ones.
    QCOMPARE(store().getAllFirms().size(), storedEmails.size() + imported);
}

void TestFirmDao::sameFileTwice()
{
    const qint64 groupId = storedGroup(u"Клиенты"_s);
    const QString path = writeInput(u"firms.csv"_s, "Name,Email\nA,a@x.ru\nB,b@x.ru\nC,c@x.ru\n");
    FirmDao dao;
    // The first run files all three firms into the group.
    const RecordMap first = TestSupport::await(dao.importFirmsFromFile(path, groupId));
    QCOMPARE(first.value(u"importedCount"_s), Value(3));
    // The second run passes no group, and the group count checked below stays at 3, so
    // already-stored firms are skipped and keep their group.
    const RecordMap second = TestSupport::await(dao.importFirmsFromFile(path, std::nullopt));
    QCOMPARE(second.value(u"importedCount"_s), Value(0));
    QCOMPARE(second.value(u"skippedCount"_s), Value(3));
    QCOMPARE(second.value(u"skippedAlreadyInDB"_s), Value(3));
    const ValueList details = second.value(u"skippedDetails"_s).toList();
    QCOMPARE(details.size(), size_t(3));
    // C is the third data line, row 4 once the header is counted as row 1.
    QCOMPARE(QString::fromUtf8(JsonCodec::write(details[2])),
             u"{\"row\":4,\"name\":\"C\",\"email\":\"c@x.ru\",\"reason\":\"Email уже существует в базе данных\"}"_s);
    QCOMPARE(store().getAllFirms().size(), 3);
    const QList<FirmGroup> groups = TestSupport::await(dao.getAllGroupsWithCounts());
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].firmsCount, std::optional<qint64>(3));
}

void TestFirmDao::importedFirmFields()
{
    const qint64 groupId = storedGroup(u"Группа"_s);
    // Russian column headings in this order must land in the matching Firm fields, each in its own
    // column.
    const QString path = writeInput(
        u"firms.csv"_s, "Наименование,Описание,Рубрики,E-mail,Адрес,Город,Телефон,Сайт\nАльфа,Опт,Склады,a@x.ru,Ленина 1,Омск,+7 900,a.ru\n");
    TestSupport::await(FirmDao().importFirmsFromFile(path, groupId));
    const FirmList firms = store().getAllFirms();
    QCOMPARE(firms.size(), 1);
    const Firm &firm = firms[0];
    QCOMPARE(firm.name, u"Альфа"_s);
    QCOMPARE(firm.email, std::optional<QString>(u"a@x.ru"_s));
    QCOMPARE(firm.phone, std::optional<QString>(u"+7 900"_s));
    QCOMPARE(firm.website, std::optional<QString>(u"a.ru"_s));
    QCOMPARE(firm.address, std::optional<QString>(u"Ленина 1"_s));
    QCOMPARE(firm.city, std::optional<QString>(u"Омск"_s));
    QCOMPARE(firm.description, std::optional<QString>(u"Опт"_s));
    QCOMPARE(firm.rubrics, std::optional<QString>(u"Склады"_s));
    QCOMPARE(firm.groupId, std::optional<qint64>(groupId));
    // Imported firms carry userId 1 whatever user_id the settings hold.
    QCOMPARE(firm.userId, std::optional<qint64>(1));
    QVERIFY(firm.createdAt && firm.updatedAt);
    // The import never fills in a commercial proposal.
    QCOMPARE(firm.commercialProposal, std::optional<QString>());
    // Written to disk by the import's own save, before anything else saves.
    const Value onDisk = JsonCodec::parse(firmsFile());
    QCOMPARE(onDisk.toList().size(), size_t(1));
    QCOMPARE(onDisk.toList()[0].toMap().value(u"email"_s), Value(u"a@x.ru"_s));
}

// The import lays out its stamps itself, once a second through the clock; they must read
// as the clock's own text at every moment.
void TestFirmDao::importStampsFollowTheClock_data()
{
    QTest::addColumn<qint64>("micros");
    // These microsecond counts since the epoch cover a whole millisecond, a fractional one, a
    // near-zero fraction and a moment before 1970.
    QTest::newRow("whole millisecond") << qint64(1765000000123000);
    QTest::newRow("microseconds") << qint64(1765000000123456);
    QTest::newRow("start of a second") << qint64(1765000000000007);
    QTest::newRow("before 1970") << qint64(-1234567);
}

void TestFirmDao::importStampsFollowTheClock()
{
    QFETCH(qint64, micros);
    const Clock::TimePoint moment{std::chrono::microseconds(micros)};
    // The clock is pinned to a single moment, so createdAt and updatedAt can only differ if the
    // import lays them out differently.
    Clock::setNowForTesting([moment] { return moment; });
    const QString path = writeInput(u"stamps.csv"_s, "Name,Email\nA,a@x.ru\n");
    TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    // Reset before any QCOMPARE: a failing comparison returns at once and would otherwise leave
    // later tests on the fixed clock.
    Clock::setNowForTesting({});
    const FirmList firms = store().getAllFirms();
    QCOMPARE(firms.size(), 1);
    // The import's own stamp text has to equal Clock::timestamp for the same moment.
    QCOMPARE(firms[0].createdAt, std::optional<QString>(Clock::timestamp(moment)));
    QCOMPARE(firms[0].updatedAt, firms[0].createdAt);
}

void TestFirmDao::importFirmsFromMaps()
{
    // A map whose email is a null Value is reported with the fallback name "Без названия" and an
    // empty email.
    RecordMap noName;
    noName.append(u"email"_s, Value());
    RecordMap named;
    named.append(u"name"_s, u"Бета"_s);
    named.append(u"email"_s, QString());
    RecordMap good;
    good.append(u"name"_s, u"Гамма"_s);
    good.append(u"email"_s, u"g@x.ru"_s);
    // A known address is skipped as known each time it comes, never as repeated in the file.
    RecordMap known;
    known.append(u"name"_s, u"Дельта"_s);
    known.append(u"email"_s, u"k@x.ru"_s);
    const RecordMap result = TestSupport::await(
        FirmDao().importFirms({noName, named, known, good, known, good}, {u"k@x.ru"_s}, std::nullopt));
    QCOMPARE(QString::fromUtf8(json(result)),
             QString::fromUtf8(JsonCodec::write(JsonCodec::parse(R"j({"importedCount":1,"skippedCount":5,"skippedNoEmail":2,
                 "skippedDuplicateInFile":1,"skippedAlreadyInDB":2,"skippedError":0,"skippedDetails":[
                 {"row":2,"name":"Без названия","email":"","reason":"Отсутствует email адрес"},
                 {"row":3,"name":"Бета","email":"","reason":"Отсутствует email адрес"},
                 {"row":4,"name":"Дельта","email":"k@x.ru","reason":"Email уже существует в базе данных"},
                 {"row":6,"name":"Дельта","email":"k@x.ru","reason":"Email уже существует в базе данных"},
                 {"row":7,"name":"Гамма","email":"g@x.ru","reason":"Дубликат email в файле (повторяется)"}]})j"))));
    QCOMPARE(store().getAllFirms().size(), 1);
    // Passing std::nullopt as the group leaves the firm ungrouped.
    QCOMPARE(store().getAllFirms()[0].groupId, std::optional<qint64>());
}

// The firms stay in memory after a failed save, so the report must say they were imported
// and not saved, and a second run must agree that they are there.
void TestFirmDao::importWhoseSaveFails()
{
    // A folder where "firms.json" should be: the file cannot be replaced.
    const QString firms = LocalStorageService::accountFolder() + u"/firms.json"_s;
    // Removing the file and putting a folder in its place makes the save fail, while the firms
    // stay in memory.
    QFile::remove(firms);
    QVERIFY(QDir().mkpath(firms));
    const QString path = writeInput(u"firms.csv"_s, "Name,Email\nA,a@x.ru\nB,b@x.ru\n");

    const RecordMap result = TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    QCOMPARE(result.value(u"importedCount"_s), Value(2));
    QCOMPARE(result.value(u"skippedCount"_s), Value(0));
    // A failed save is reported apart from a read failure: the read succeeded and the counters
    // stay as for a normal run.
    QVERIFY(!FirmDao::readFailureOf(result));
    const std::optional<QString> unsaved = FirmDao::saveFailureOf(result);
    QVERIFY(unsaved);
    QVERIFY2(unsaved->startsWith(u"Импортированные фирмы не сохранены: "_s), qPrintable(*unsaved));
    QVERIFY2(unsaved->contains(u"firms.json"_s), qPrintable(*unsaved));
    // Both firms are in memory even though the save failed.
    QCOMPARE(store().getAllFirms().size(), 2);

    // The second run checks against memory, so both firms count as already stored.
    const RecordMap again = TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    QCOMPARE(again.value(u"importedCount"_s), Value(0));
    QCOMPARE(again.value(u"skippedAlreadyInDB"_s), Value(2));
    // Nothing new to save: the second run reports no save of its own.
    QVERIFY(!FirmDao::saveFailureOf(again));

    // Once the file can be written, the next save writes the firms the report named.
    QVERIFY(QDir(firms).removeRecursively());
    // Once the folder is gone, an ordinary save writes the two firms the failed run left in
    // memory.
    TestSupport::await(store().saveAllData());
    QCOMPARE(JsonCodec::parse(firmsFile()).toList().size(), size_t(2));

    // A run whose save succeeds carries no save error.
    const QString more = writeInput(u"more.csv"_s, "Name,Email\nC,c@x.ru\n");
    QVERIFY(!FirmDao::saveFailureOf(TestSupport::await(FirmDao().importFirmsFromFile(more, std::nullopt))));
}

// A firm list whose file did not load keeps what is imported in memory only: the report
// says the firms were not saved and why, and the damaged file stays as it was.
void TestFirmDao::importIntoADamagedList()
{
    const QString firms = LocalStorageService::accountFolder() + u"/firms.json"_s;
    // Truncated JSON, so the store's init cannot load the firm list.
    const QByteArray damaged = "[{\"id\":1,\"name\":\"cut";
    TestSupport::writeFile(firms, damaged);
    // Reloading the store after the damaged file is in place makes this account's list the damaged
    // one.
    TestSupport::await(store().init());
    const QString path = writeInput(u"firms.csv"_s, "Name,Email\nA,a@x.ru\n");

    const RecordMap result = TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    const std::optional<QString> unsaved = FirmDao::saveFailureOf(result);
    QVERIFY(unsaved);
    // The save error reuses the store's wording for a damaged firms.json.
    QVERIFY2(unsaved->contains(LocalStorageService::damagedFileMessage(u"firms.json"_s)), qPrintable(*unsaved));
    // The damaged bytes must be left as they were, not overwritten by the import.
    QCOMPARE(TestSupport::readFile(firms), damaged);
}

// Rows handed to the import while the file is read must not reach the store when the read
// fails further on: the report says nothing was imported, and so must memory and the files.
void TestFirmDao::readFailingMidwayStoresNothing()
{
    // Builds one inline-string cell, so the sheet needs no shared-strings part.
    const auto cell = [](const QByteArray &ref, const QByteArray &text) -> QByteArray {
        return R"(<c r=")" + ref + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
    };
    QByteArray rows = R"(<row r="1">)" + cell("A1", "Name") + cell("B1", "Email") + "</row>";
    // Row 1 is the header and rows 2 to 5000 hold firms, so 4999 firms are read before the sheet
    // breaks off.
    constexpr int kRows = 5000;
    for (int i = 2; i <= kRows; ++i) {
        const QByteArray n = QByteArray::number(i);
        rows += R"(<row r=")" + n + R"(">)" + cell("A" + n, "Фирма " + n) + cell("B" + n, "f" + n + "@x.ru") + "</row>";
    }
    // Cut off inside the last row.
    rows += R"(<row r="5001"><c r="A5001" t="inlineStr"><is><t>Обрыв)";
    // The raw writer packs these parts as given, with the worksheet's XML left unterminated.
    RecordMap parts;
    parts.append(u"xl/workbook.xml"_s,
                 uR"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>)"_s);
    parts.append(u"xl/_rels/workbook.xml.rels"_s,
                 uR"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"_s);
    parts.append(u"xl/worksheets/sheet1.xml"_s,
                 QString::fromUtf8(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows));
    RecordMap recipe;
    recipe.append(u"writer"_s, u"raw"_s);
    recipe.append(u"parts"_s, parts);
    const QString path =
        TestSupport::makeWorkbook(JsonCodec::write(recipe), TestSupport::testRoot() + u"/input/cut.xlsx"_s);
    // Taken before the import so the comparison below shows the failed read wrote nothing.
    const QByteArray filesBefore = firmsFile();

    const RecordMap result = TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    const std::optional<QString> failure = FirmDao::readFailureOf(result);
    // On failure the first 300 characters of the report are printed.
    QVERIFY2(failure, json(result).left(300).constData());
    QVERIFY2(failure->contains(u"Файл Excel повреждён"_s), qPrintable(*failure));
    QCOMPARE(store().getAllFirms().size(), 0);
    QCOMPARE(firmsFile(), filesBefore);
}

// A file refused for what it costs ends the import with its own message before anything is
// stored, even when rows were already taken from the file, and ends the read with it.
void TestFirmDao::tooLargeImportStoresNothing_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<QString>("error");
    // One long shared string referenced by every row, so the sheet is small but its cell text is
    // huge.
    QTest::newRow("one string referenced by every row")
        << QByteArray(R"({"writer": "described", "rows": 20000, "length": 32000, "distinct": false})")
        << u"Критическая ошибка импорта: Файл Excel слишком велик для импорта: в ячейках больше 400 символов"_s;
    // Rows with no r attribute, declared as many as the sheet limit allows, plus more filled rows.
    QTest::newRow("rows without r past the last row")
        << QByteArray(R"({"writer": "unnumbered", "rows": 1048576, "filled": 5000})")
        << u"Критическая ошибка импорта: Файл Excel слишком велик для импорта: на листе больше 1048576 строк"_s;
    // A sheet part whose declared size is smaller than what it unpacks to.
    QTest::newRow("2 GB sheet, size understated")
        << QByteArray(R"({"writer": "bomb", "size": 2000000000, "lie": true})")
        << u"Критическая ошибка импорта: Файл Excel слишком велик для импорта: xl/worksheets/sheet1.xml распаковывается"_s;
}

void TestFirmDao::tooLargeImportStoresNothing()
{
    QFETCH(QByteArray, recipe);
    QFETCH(QString, error);
    // A pre-existing firm that must survive unchanged, in memory and on disk.
    storedFirm(u"Стоявшая"_s, u"old@x.ru"_s);
    const QByteArray filesBefore = firmsFile();
    const QString path = TestSupport::makeWorkbook(
        recipe, TestSupport::testRoot() + u"/input/"_s + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') + u".xlsx"_s);

    QElapsedTimer timer;
    timer.start();
    const RecordMap result = TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    // The refusal must come within 20 seconds, before the whole content has been unpacked or read.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    const std::optional<QString> failure = FirmDao::readFailureOf(result);
    QVERIFY2(failure, json(result).left(300).constData());
    // Compared by prefix: the message may go on after the wording checked here.
    QVERIFY2(failure->startsWith(error), qPrintable(*failure));
    QCOMPARE(store().getAllFirms().size(), 1);
    QCOMPARE(firmsFile(), filesBefore);
}

// The bound on what one import stores holds however the firms come: 17,000 rows sharing one
// 32,000-character description would add 1.1 GB to the store.
void TestFirmDao::tooMuchTextFromMapsStoresNothing()
{
    // With 17,000 maps each holding this 32,000-character description, the bound is crossed
    // partway through.
    const QString description(32000, u'т');
    QList<RecordMap> maps;
    for (int i = 0; i < 17000; ++i) {
        RecordMap map;
        map.append(u"name"_s, QString(u"Фирма "_s + QString::number(i)));
        map.append(u"email"_s, QString(u"f"_s + QString::number(i) + u"@x.ru"_s));
        map.append(u"description"_s, description);
        maps.append(map);
    }
    const QByteArray filesBefore = firmsFile();
    const RecordMap result = TestSupport::await(FirmDao().importFirms(maps, {}, std::nullopt));
    const std::optional<QString> failure = FirmDao::readFailureOf(result);
    QVERIFY2(failure, json(result).left(300).constData());
    // The row is counted from 2, as for other map input, and names the map at which the bound was
    // crossed; nothing before it is stored either.
    QVERIFY2(failure->startsWith(u"Критическая ошибка импорта: Список фирм слишком велик для импорта: его фирмы заняли "
                                 u"бы в базе больше 1024 МБ (строка 16689)"_s),
             qPrintable(*failure));
    QCOMPARE(store().getAllFirms().size(), 0);
    QCOMPARE(firmsFile(), filesBefore);
}

// The stored addresses are taken when the firms are stored, after the read: a firm stored
// while the file is read is not stored a second time.
void TestFirmDao::addressStoredDuringTheRead()
{
    constexpr int kRows = 20000;
    const QString path = bigCsv(u"big.csv"_s, kRows);
    FirmDao dao;
    // The task starts running at once and returns at its first wait; it is finished inside
    // TestSupport::await.
    QCoro::Task<RecordMap> import = dao.importFirmsFromFile(path, std::nullopt);
    // The import is still reading at the first turn of the event loop.
    QTimer::singleShot(0, this, [] { storedFirm(u"Вручную"_s, u"f19000@x.ru"_s); });
    const RecordMap result = TestSupport::await(std::move(import));
    // f19000 is found as stored once the read ends, so 19,999 are imported and the manual firm is
    // not duplicated.
    QCOMPARE(result.value(u"importedCount"_s), Value(kRows - 1));
    QCOMPARE(result.value(u"skippedAlreadyInDB"_s), Value(1));
    QCOMPARE(QString::fromUtf8(JsonCodec::write(result.value(u"skippedDetails"_s).toList().at(0))),
             u"{\"row\":19002,\"name\":\"Фирма 19000\",\"email\":\"f19000@x.ru\",\"reason\":\"Email уже существует в базе данных\"}"_s);
    // 19,999 imported plus the firm stored by hand.
    QCOMPARE(store().getAllFirms().size(), kRows);
}

// Two imports of one file running together store each firm once between them.
void TestFirmDao::sameFileTwiceAtOnce()
{
    constexpr int kRows = 30000;
    const QString path = bigCsv(u"big.csv"_s, kRows);
    FirmDao dao;
    // Both tasks are started before either is awaited, so their reads and stores interleave.
    QCoro::Task<RecordMap> first = dao.importFirmsFromFile(path, std::nullopt);
    QCoro::Task<RecordMap> second = dao.importFirmsFromFile(path, std::nullopt);
    const RecordMap one = TestSupport::await(std::move(first));
    const RecordMap other = TestSupport::await(std::move(second));
    const qint64 imported = one.value(u"importedCount"_s).toInt() + other.value(u"importedCount"_s).toInt();
    const qint64 known = one.value(u"skippedAlreadyInDB"_s).toInt() + other.value(u"skippedAlreadyInDB"_s).toInt();
    // Each of the 30,000 firms is imported by one run and skipped as already stored by the other:
    // the imported counts and the skipped counts each sum to 30,000.
    QCOMPARE(imported, qint64(kRows));
    QCOMPARE(known, qint64(kRows));
    QCOMPARE(store().getAllFirms().size(), kRows);
    // The file on disk has exactly the 30,000 firms, with no duplicate written by the slower run.
    QCOMPARE(JsonCodec::parse(firmsFile()).toList().size(), size_t(kRows));
}

void TestFirmDao::groupCounts()
{
    const qint64 full = storedGroup(u"Полная"_s);
    const qint64 empty = storedGroup(u"Пустая"_s);
    storedFirm(u"A"_s, u"a@x.ru"_s, full);
    storedFirm(u"B"_s, u"b@x.ru"_s, full);
    storedFirm(u"C"_s, u"c@x.ru"_s);
    FirmDao dao;
    // Groups come in creation order, and a group with no firms reports a count of 0 rather than no
    // count.
    const QList<FirmGroup> groups = TestSupport::await(dao.getAllGroupsWithCounts());
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].id, std::optional<qint64>(full));
    QCOMPARE(groups[0].firmsCount, std::optional<qint64>(2));
    QCOMPARE(groups[1].id, std::optional<qint64>(empty));
    QCOMPARE(groups[1].firmsCount, std::optional<qint64>(0));
    QCOMPARE(TestSupport::await(dao.getFirmsByGroupId(empty)).size(), 0);
    QCOMPARE(TestSupport::await(dao.getFirmsByGroupId(full)).size(), 2);
    // Addresses come in the order the firms were stored.
    QCOMPARE(TestSupport::await(dao.getAllFirmEmails()), (QStringList{u"a@x.ru"_s, u"b@x.ru"_s, u"c@x.ru"_s}));
}

void TestFirmDao::moveFirmsToGroup()
{
    const qint64 source = storedGroup(u"Откуда"_s);
    const qint64 target = storedGroup(u"Куда"_s);
    storedFirm(u"A"_s, u"a@x.ru"_s, source);
    storedFirm(u"Other"_s, u"o@x.ru"_s, target);
    storedFirm(u"B"_s, u"b@x.ru"_s, source);
    QList<std::pair<int, int>> progress;
    // The callback receives the number handled so far and the total in the source group, here 2;
    // the firm already in the target is not counted.
    TestSupport::await(FirmDao().moveFirmsToGroup(source, target, [&](int k, int n) { progress.append({k, n}); }));
    QCOMPARE(progress, (QList<std::pair<int, int>>{{1, 2}, {2, 2}}));
    // The source group is deleted once its firms are moved.
    QCOMPARE(store().getAllFirmGroups().size(), 1);
    QCOMPARE(store().getAllFirmGroups()[0].id, std::optional<qint64>(target));
    for (const Firm &firm : store().getAllFirms()) {
        QCOMPARE(firm.groupId, std::optional<qint64>(target));
        // Moved firms get a new updatedAt; the firm already in the target keeps the fixed 2020
        // stamp.
        if (firm.name != u"Other"_s)
            QVERIFY(firm.updatedAt != std::optional<QString>(u"2020-01-01T00:00:00.000"_s));
    }
    // The move is on disk once it completes.
    const ValueList onDisk = JsonCodec::parse(firmsFile()).toList();
    QCOMPARE(onDisk.size(), size_t(3));
    for (const Value &firm : onDisk)
        QCOMPARE(firm.toMap().value(u"group_id"_s), Value(target));
}

void TestFirmDao::moveIntoSameGroupChangesNothing()
{
    const qint64 group = storedGroup(u"Одна"_s);
    storedFirm(u"A"_s, u"a@x.ru"_s, group);
    const FirmList before = store().getAllFirms();
    int calls = 0;
    // Moving a group into itself makes no progress calls, leaves every firm as it was and keeps
    // the group.
    TestSupport::await(FirmDao().moveFirmsToGroup(group, group, [&](int, int) { ++calls; }));
    QCOMPARE(calls, 0);
    QCOMPARE(store().getAllFirms(), before);
    QCOMPARE(store().getAllFirmGroups().size(), 1);
}

void TestFirmDao::deleteGroupAndFirms()
{
    const qint64 doomed = storedGroup(u"Удалить"_s);
    const qint64 kept = storedGroup(u"Оставить"_s);
    QList<RecordMap> maps;
    for (int i = 0; i < 500; ++i) {
        RecordMap map;
        map.append(u"name"_s, u"Фирма %1"_s.arg(i));
        map.append(u"email"_s, u"f%1@x.ru"_s.arg(i));
        maps.append(map);
    }
    FirmDao dao;
    // Imports 500 firms straight into the group to be deleted.
    TestSupport::await(dao.importFirms(maps, {}, doomed));
    storedFirm(u"Kept"_s, u"k@x.ru"_s, kept);
    int calls = 0, last = 0;
    bool inOrder = true;
    // Progress must arrive once per firm with k rising by one from 1 and the total fixed at 500.
    TestSupport::await(dao.deleteGroupAndFirms(doomed, [&](int k, int n) {
        inOrder = inOrder && k == calls + 1 && n == 500;
        ++calls;
        last = k;
    }));
    QCOMPARE(calls, 500);
    QCOMPARE(last, 500);
    QVERIFY(inOrder);
    QCOMPARE(store().getAllFirms().size(), 1);
    // Only the kept group and its one firm remain, in memory and in firms.json.
    QCOMPARE(store().getAllFirmGroups().size(), 1);
    QCOMPARE(JsonCodec::parse(firmsFile()).toList().size(), size_t(1));
}

void TestFirmDao::updateCommercialProposal()
{
    const Firm firm = storedFirm(u"A"_s, u"a@x.ru"_s);
    FirmDao dao;
    // Returns how many firms were updated: 0 for an id that does not exist.
    QCOMPARE(TestSupport::await(dao.updateCommercialProposal(999, u"<p>x</p>"_s, u"AI Generated"_s)), 0);
    QCOMPARE(TestSupport::await(dao.updateCommercialProposal(*firm.id, u"<p>КП</p>"_s, u"AI Generated"_s)), 1);
    // Empty text still counts as one update, yet the checks below show the stored proposal and its
    // author are kept, so empty values do not overwrite them.
    QCOMPARE(TestSupport::await(dao.updateCommercialProposal(*firm.id, QString(), QString())), 1);
    const Firm stored = *store().getFirmById(*firm.id);
    QCOMPARE(stored.commercialProposal, std::optional<QString>(u"<p>КП</p>"_s));
    QCOMPARE(stored.proposalGeneratedBy, std::optional<QString>(u"AI Generated"_s));
    // Each update restamps updatedAt.
    QVERIFY(stored.updatedAt != firm.updatedAt);
}

// Defines main with a QCoreApplication and runs every slot; the moc include supplies the
// meta-object for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestFirmDao)
#include "tst_firm_dao.moc"

// A group move or delete goes through its firms over many waits. What happens to a firm it
// has yet to reach stays: a proposal stored meanwhile, a move to another group; and once the
// account is signed out the job stops instead of changing firms by their ids.
void TestFirmDao::groupJobsKeepWhatChangedMeanwhile_data()
{
    // deletes picks deleteGroupAndFirms over moveFirmsToGroup; meanwhile names what happens while
    // the job waits.
    QTest::addColumn<bool>("deletes");
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("move, proposal stored") << false << u"proposal"_s;
    QTest::newRow("move, firm moved elsewhere") << false << u"regroup"_s;
    QTest::newRow("delete, firm moved elsewhere") << true << u"regroup"_s;
    QTest::newRow("move, account closed") << false << u"sign-out"_s;
    QTest::newRow("delete, account closed") << true << u"sign-out"_s;
}

void TestFirmDao::groupJobsKeepWhatChangedMeanwhile()
{
    QFETCH(bool, deletes);
    QFETCH(QString, meanwhile);
    const qint64 source = storedGroup(u"Откуда"_s);
    const qint64 target = storedGroup(u"Куда"_s);
    const qint64 elsewhere = storedGroup(u"Третья"_s);
    storedFirm(u"A"_s, u"a@x.ru"_s, source);
    // The test relies on B not yet being handled when the first progress call arrives, so changes
    // made to it then must survive the job.
    const qint64 later = *storedFirm(u"B"_s, u"b@x.ru"_s, source).id;
    std::optional<QCoro::Task<void>> signOut;
    // Acts only once, after the first firm, while B is still ahead of the job.
    const auto onProgress = [&](int k, int) {
        if (k != 1)
            return;
        Firm firm = *store().getFirmById(later);
        if (meanwhile == u"proposal"_s) {
            firm.commercialProposal = u"<p>КП</p>"_s;
            store().updateFirmInMemory(firm);
        } else if (meanwhile == u"regroup"_s) {
            firm.groupId = elsewhere;
            store().updateFirmInMemory(firm);
        } else {
            // The sign-out task is kept and awaited only after the job ends, so the job meets the
            // closed account at its next wait.
            signOut = store().closeAccount();
        }
    };
    FirmDao dao;
    QString error;
    try {
        if (deletes)
            TestSupport::await(dao.deleteGroupAndFirms(source, onProgress));
        else
            TestSupport::await(dao.moveFirmsToGroup(source, target, onProgress));
    } catch (const std::exception &failure) {
        // Group jobs report failure by throwing, unlike imports, which return the failure in the
        // report.
        error = errorText(failure);
    }
    if (signOut)
        TestSupport::await(std::move(*signOut));
    const std::optional<Firm> firm = store().getFirmById(later);
    if (meanwhile == u"sign-out"_s) {
        QVERIFY2(error.contains(u"аккаунт сменился"_s), qPrintable(error));
        QVERIFY(firm);
        // After sign-out B keeps its source group, and none of the three groups is removed.
        QCOMPARE(firm->groupId, std::optional<qint64>(source));
        QCOMPARE(store().getAllFirmGroups().size(), 3);
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(firm);
    if (meanwhile == u"proposal"_s) {
        // The move still reaches B, but keeps the proposal stored meanwhile, and the proposal is
        // saved to disk.
        QCOMPARE(firm->groupId, std::optional<qint64>(target));
        QCOMPARE(firm->commercialProposal, std::optional<QString>(u"<p>КП</p>"_s));
        QVERIFY(firmsFile().contains("<p>КП</p>"));
    } else {
        // A firm moved elsewhere meanwhile stays there, and a delete of the source group leaves it
        // alone.
        QCOMPARE(firm->groupId, std::optional<qint64>(elsewhere));
    }
}

// The file is read over many waits: signed out meanwhile, the import stores none of its
// firms (they would land in whichever lists the store holds by then) and says why.
void TestFirmDao::importStoresNothingOnceTheAccountIsGone()
{
    const QString path = bigCsv(u"late.csv"_s, 20000);
    FirmDao dao;
    // Started but not awaited: the task has not yet stored anything when it first waits.
    auto import = dao.importFirmsFromFile(path, std::nullopt);
    QVERIFY(store().getAllFirms().isEmpty());
    // The account is closed before the import resumes, so the import finds it gone while still
    // reading.
    TestSupport::await(store().closeAccount());
    const RecordMap result = TestSupport::await(std::move(import));
    const std::optional<QString> failure = FirmDao::readFailureOf(result);
    QVERIFY2(failure, json(result).left(300).constData());
    QVERIFY2(failure->contains(u"аккаунт сменился"_s), qPrintable(*failure));
    // No firm reached memory, for either the old account or whatever the store holds now.
    QCOMPARE(store().getAllFirms().size(), 0);
}
