#include "models/json_codec.h"
#include "platform/app_error.h"
#include "services/imports/excel_import_service.h"
#include "services/imports/xlsx_reader.h"
#include "test_support.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <ctime>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestExcelImportService : public QObject {
    Q_OBJECT

private slots:
    void writtenWorkbooks_data();
    void writtenWorkbooks();
    void utf16Parts();
    void gapsPlaceCellsByReference();
    void badWorkbooks_data();
    void badWorkbooks();
    void sizeIsJudgedByCost_data();
    void sizeIsJudgedByCost();
    void hostileShapesRefusedCheaply_data();
    void hostileShapesRefusedCheaply();
    void largeTableReadAlongsideTheSheet_data();
    void largeTableReadAlongsideTheSheet();
    void onlyMappedColumnsAreBuilt();
    void readRunsOffTheCallingThread();
    void missingFile();
    void csvFiles_data();
    void csvFiles();
    void lineBreaksSeparateAddresses_data();
    void lineBreaksSeparateAddresses();
    void realNumberTexts_data();
    void realNumberTexts();
};


namespace {

QString fixturePath(const QString &name) { return TestSupport::testRoot() + u"/fixtures/"_s + name; }

// Runs the workbook generator with a JSON description; see make_workbook.py.
QString makeWorkbook(const QByteArray &recipe, const QString &name)
{
    return TestSupport::makeWorkbook(recipe, fixturePath(name));
}

const char *const kRels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";

QByteArray workbookXml(bool date1904)
{
    return QByteArray(R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)")
           + (date1904 ? R"(<workbookPr date1904="1"/>)" : "")
           + R"(<sheets><sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
}

// A hand-assembled package: the sheet's <sheetData> content, the shared strings' <sst>
// content and the cell formats, for what no writer produces on request.
QByteArray rawRecipe(const QByteArray &sheetData, const QByteArray &sharedStrings = {}, bool date1904 = false,
                   const QByteArray &cellXfs = R"(<xf numFmtId="0"/>)", const QByteArray &sheetProlog = {})
{
    RecordMap parts;
    parts.append(u"xl/workbook.xml"_s, QString::fromUtf8(workbookXml(date1904)));
    parts.append(u"xl/_rels/workbook.xml.rels"_s, QString::fromUtf8(kRels));
    parts.append(u"xl/worksheets/sheet1.xml"_s,
                 QString::fromUtf8(R"(<?xml version="1.0"?>)" + sheetProlog
                                   + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                                   + sheetData + "</sheetData></worksheet>"));
    parts.append(u"xl/sharedStrings.xml"_s,
                 QString::fromUtf8(R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                   + sharedStrings + "</sst>"));
    parts.append(u"xl/styles.xml"_s,
                 QString::fromUtf8(R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/><numFmt numFmtId="165" formatCode="[h]:mm:ss"/><numFmt numFmtId="166" formatCode="&quot;day&quot;\ 0.00"/></numFmts><cellXfs>)"
                                   + cellXfs + "</cellXfs></styleSheet>"));
    RecordMap recipe;
    recipe.append(u"writer"_s, u"raw"_s);
    recipe.append(u"parts"_s, parts);
    return JsonCodec::write(recipe);
}

// The recipe with pieces repeated in one part, where its text says {repeat0}, {repeat1}, ...:
// a few kilobytes of file that unpack to megabytes of the same element.
struct Repeat {
    QString part;
    QString piece;
    int count = 0;
};

QByteArray withRepeats(QByteArray recipe, const QList<Repeat> &repeats)
{
    QMap<QString, ValueList> byPart;
    for (const Repeat &r : repeats)
        byPart[r.part].push_back(ValueList{Value(r.piece), Value(r.count)});
    RecordMap repeat;
    for (auto it = byPart.cbegin(); it != byPart.cend(); ++it)
        repeat.append(it.key(), it.value());
    recipe.chop(1);
    return recipe + ",\"repeat\":" + JsonCodec::write(repeat) + '}';
}

QByteArray inlineCell(const char *ref, const QByteArray &text)
{
    return QByteArray(R"(<c r=")") + ref + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
}

// Header row "Наименование", "E-mail", "Телефон" (A1:C1) as inline strings.
QByteArray rawHeader()
{
    return R"(<row r="1">)" + inlineCell("A1", "Наименование") + inlineCell("B1", "E-mail") + inlineCell("C1", "Телефон")
           + "</row>";
}

// The records with only their present fields, and each record's file row in front.
QByteArray describe(const QList<ExcelImportData> &firms, const QList<int> &rows)
{
    ValueList list;
    for (qsizetype i = 0; i < firms.size(); ++i) {
        RecordMap map;
        map.append(u"row"_s, rows.value(i, -1));
        for (const auto &[key, value] : firms[i].toMap()) {
            if (!value.isNull())
                map.append(key, value);
        }
        list.push_back(map);
    }
    return JsonCodec::write(list);
}

// The process's peak resident size so far.
long peakMemoryMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    }
    return 0;
}

// The CPU time of the whole process so far, every thread's.
qint64 processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Starts a new peak at the current resident size; that size.
long resetPeakMemoryMb()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    }
    return 0;
}

QByteArray normalised(const QByteArray &json) { return JsonCodec::write(JsonCodec::parse(json)); }

// QCoro's waitFor never returns from a task that ends with an exception, so the task's
// failure is caught inside a coroutine of our own and handed back as a value.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> settle(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    try {
        T value = co_await std::move(task);
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::move(value), nullptr};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, failure};
}

struct Outcome {
    QByteArray records;
    QString error;
    QString errorForm;
};

Outcome readExcel(const QString &path)
{
    ExcelImportService service;
    QList<int> rows;
    auto [firms, failure] = TestSupport::await(settle(service.importFirmsFromExcel(path, &rows)));
    if (firms)
        return {describe(*firms, rows), {}, {}};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return {{}, errorText(error), ExcelImportService::errorTextForm(error)};
    }
}

Outcome readCsv(const QString &path)
{
    ExcelImportService service;
    QList<int> rows;
    auto [firms, failure] = TestSupport::await(settle(service.importFirmsFromCsv(path, &rows)));
    if (firms)
        return {describe(*firms, rows), {}, {}};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return {{}, errorText(error), ExcelImportService::errorTextForm(error)};
    }
}

} // namespace

// Workbooks from the two common writers: the cell kinds, the header table and the row
// rule. Expected records list only present fields, in record order, with the file row.
void TestExcelImportService::writtenWorkbooks_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray typedRows = R"([
        ["Наименование", "E-mail", "Телефон", "Описание", "Город", "Рубрики", "Адрес", "Сайт"],
        ["Целое", "a@x.ru", 79001234567, -42, true, false, 0.1, 1e21],
        ["Даты", "b@x.ru", {"date": "2024-03-05"}, {"datetime": "2024-03-05T23:59:59.999000"},
         {"time": "07:05:09"}, {"datetime": "1900-01-10T12:00:00"}, 1e-7, 123.456],
        ["Малое", "c@x.ru", 0.000001, -2.5, {"float": 5}]
    ])";
    const QByteArray typedExpected = R"([
        {"row": 2, "name": "Целое", "description": "-42", "rubrics": "false", "email": "a@x.ru",
         "address": "0.1", "city": "true", "phone": "79001234567", "website": "1e+21"},
        {"row": 3, "name": "Даты", "description": "2024-03-05 23:59:59.999", "rubrics": "1900-01-10 12:00:00.000",
         "email": "b@x.ru", "address": "1e-7", "city": "7:05:09.000000", "phone": "2024-03-05 00:00:00.000",
         "website": "123.456"},
        {"row": 4, "name": "Малое", "description": "-2.5", "email": "c@x.ru", "city": "5", "phone": "0.000001"}
    ])";
    // openpyxl writes inline strings and its own date formats; xlsxwriter shared strings
    // and the formats of make_workbook.py (day first, a time with AM/PM).
    QTest::newRow("openpyxl cell kinds")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [{"name": "Фирмы", "rows": )" + typedRows + "}]}")
        << typedExpected;
    const QByteArray xlsxwriterExpected = typedExpected;
    QTest::newRow("xlsxwriter cell kinds")
        << QByteArray(R"({"writer": "xlsxwriter", "sheets": [{"name": "Фирмы", "rows": )" + typedRows + "}]}")
        << xlsxwriterExpected;
    QTest::newRow("xlsxwriter inline strings")
        << QByteArray(R"({"writer": "xlsxwriter-inline", "sheets": [{"name": "Фирмы", "rows": )" + typedRows + "}]}")
        << xlsxwriterExpected;

    QTest::newRow("rich text runs joined")
        << QByteArray(R"({"writer": "xlsxwriter", "sheets": [{"name": "S", "rows": [
               ["Name", "Email"], [{"rich": ["ООО ", "Ромашка", " и партнёры"]}, "r@x.ru"]]}]})")
        << QByteArray(R"([{"row": 2, "name": "ООО Ромашка и партнёры", "email": "r@x.ru"}])");

    QTest::newRow("headers normalised, exact match only")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [{"name": "S", "rows": [
               ["  НаимеНОВАНИЕ \t", "E-MAIL", "Наименование фирмы", "Телефон 2", "ТЕЛЕФОН 1", "Веб-сайт", "Рубрики"],
               ["Альфа", "a@x.ru", "не имя", "111", "222", "https://a.ru", "  "]]}]})")
        << QByteArray(R"([{"row": 2, "name": "Альфа", "email": "a@x.ru", "phone": "222", "website": "https://a.ru"}])");

    QTest::newRow("e-mail columns: right one wins, left one fills in")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [{"name": "S", "rows": [
               ["E-mail", "Наименование", "E-mail 1"],
               ["left@x.ru", "Обе", "right@x.ru"],
               ["left@x.ru", "Левая", null],
               ["left@x.ru", "Правая пустая", "   "]]}]})")
        << QByteArray(R"([{"row": 2, "name": "Обе", "email": "right@x.ru"},
                          {"row": 3, "name": "Левая", "email": "left@x.ru"},
                          {"row": 4, "name": "Правая пустая", "email": "left@x.ru"}])");

    QTest::newRow("e-mail cell splitting and found e-mails")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [{"name": "S", "rows": [
               ["Название", "Email", "Найденные email"],
               ["Две", "first@x.ru; second@x.ru", "found@x.ru"],
               ["Бар", " bar@x.ru | other@x.ru", null],
               ["Строки", "line1@x.ru\nline2@x.ru", null],
               ["С точки с запятой", ";lost@x.ru", "\n fb1@x.ru\nfb2@x.ru"],
               ["Пустая", null, ",, ;\tfb3@x.ru"],
               ["Ничего", ";nothing@x.ru", " ; "],
               [null, "noname@x.ru", null],
               ["Без адреса", null, null]]}]})")
        << QByteArray(R"([{"row": 2, "name": "Две", "email": "first@x.ru"},
                          {"row": 3, "name": "Бар", "email": "bar@x.ru"},
                          {"row": 4, "name": "Строки", "email": "line1@x.ru"},
                          {"row": 5, "name": "С точки с запятой", "email": "fb1@x.ru"},
                          {"row": 6, "name": "Пустая", "email": "fb3@x.ru"}])");

    QTest::newRow("title line above the header maps nothing")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [{"name": "S", "rows": [
               ["База фирм 2024"], ["Наименование", "E-mail"], ["Альфа", "a@x.ru"]]}]})")
        << QByteArray("[]");
    QTest::newRow("header only")
        << QByteArray(R"({"writer": "xlsxwriter", "sheets": [{"name": "S", "rows": [["Наименование", "E-mail"]]}]})")
        << QByteArray("[]");
    QTest::newRow("later sheets are ignored")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [
               {"name": "Первый", "rows": [["Name", "Email"], ["One", "one@x.ru"]]},
               {"name": "Второй", "rows": [["Name", "Email"], ["Two", "two@x.ru"]]}]})")
        << QByteArray(R"([{"row": 2, "name": "One", "email": "one@x.ru"}])");
    QTest::newRow("blank rows keep file row numbers")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [{"name": "S", "rows": [
               ["Name", "Email"], [null, null], ["", ""], ["Late", "late@x.ru"]]}]})")
        << QByteArray(R"([{"row": 4, "name": "Late", "email": "late@x.ru"}])");

    // Hand-assembled packages.
    QTest::newRow("phonetic runs skipped, escapes decoded")
        << rawRecipe(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>Телефон</t></is></c></row>)"
                   R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="s"><v>3</v></c><c r="C2" t="str"><f>A2</f><v>tab_x0009_here</v></c></row>)",
                   R"(<si><t>Наименование</t></si><si><t>E-mail</t></si>)"
                   R"(<si><r><t>東京</t></r><rPh sb="0" eb="2"><t>トウキョウ</t></rPh><r><rPr><b/></rPr><t xml:space="preserve"> 商事_x000D__x005F_x0041_</t></r><phoneticPr fontId="1"/></si>)"
                   R"(<si><t>tokyo@x.jp</t></si>)",
                   false)
        << QByteArray(R"([{"row": 2, "name": "東京 商事\r_x0041_", "email": "tokyo@x.jp", "phone": "tab\there"}])");
    // Texts of one- to four-byte characters, as written and as character references, a
    // byte-order mark inside a text and at its start, in inline, shared and formula cells.
    QTest::newRow("texts of every UTF-8 length")
        << rawRecipe(rawHeader() + R"(<row r="2">)" + inlineCell("A2", "Ab Жж €東 😀z")
                   + inlineCell("B2", "u@x.ru") + inlineCell("C2", "&#x1F600;&#xE9;a&#xFEFF;b") + "</row>"
                   + R"(<row r="3"><c r="A3" t="s"><v>0</v></c><c r="B3" t="s"><v>1</v></c>)"
                   + R"(<c r="C3" t="str"><f>A3</f><v>&#xFEFF;+7 (495) ☎ 𝄞</v></c></row>)",
                   R"(<si><t>Ёлка 𠜎 ß</t></si><si><t>v@x.ru</t></si>)")
        << QByteArray(R"([{"row": 2, "name": "Ab Жж €東 😀z", "email": "u@x.ru", "phone": "😀éa\uFEFFb"},
                          {"row": 3, "name": "Ёлка 𠜎 ß", "email": "v@x.ru", "phone": "+7 (495) ☎ 𝄞"}])");
    QTest::newRow("integer and real by spelling, errors, booleans, ISO dates")
        << rawRecipe(rawHeader() + R"(<row r="2">)" + inlineCell("A2", "Числа") + inlineCell("B2", "n@x.ru")
                   + R"(<c r="C2"><v>5.0</v></c></row>)"
                   R"(<row r="3">)" + inlineCell("A3", "Ошибка") + inlineCell("B3", "e@x.ru")
                   + R"(<c r="C3" t="e"><v>#DIV/0!</v></c></row>)"
                   R"(<row r="4">)" + inlineCell("A4", "Лог") + inlineCell("B4", "b@x.ru")
                   + R"(<c r="C4" t="b"><v>0</v></c></row>)"
                   R"(<row r="5">)" + inlineCell("A5", "ISO") + inlineCell("B5", "d@x.ru")
                   + R"(<c r="C5" t="d"><v>2024-02-29T23:59:59.9996Z</v></c></row>)"
                   R"(<row r="6">)" + inlineCell("A6", "Экспонента") + inlineCell("B6", "x@x.ru")
                   + R"(<c r="C6"><v>1E3</v></c></row>)"
                   R"(<row r="7">)" + inlineCell("A7", "Большое") + inlineCell("B7", "y@x.ru")
                   + R"(<c r="C7"><v>123456789012345678901234</v></c></row>)")
        << QByteArray(R"([{"row": 2, "name": "Числа", "email": "n@x.ru", "phone": "5.0"},
                          {"row": 3, "name": "Ошибка", "email": "e@x.ru", "phone": "#DIV/0!"},
                          {"row": 4, "name": "Лог", "email": "b@x.ru", "phone": "false"},
                          {"row": 5, "name": "ISO", "email": "d@x.ru", "phone": "2024-03-01 00:00:00.000"},
                          {"row": 6, "name": "Экспонента", "email": "x@x.ru", "phone": "1000.0"},
                          {"row": 7, "name": "Большое", "email": "y@x.ru", "phone": "1.2345678901234569e+23"}])");
    QTest::newRow("custom date formats and the 1904 date system")
        << rawRecipe(rawHeader() + R"(<row r="2">)" + inlineCell("A2", "1904") + inlineCell("B2", "a@x.ru")
                   + R"(<c r="C2" s="1"><v>0.5</v></c></row>)"
                   R"(<row r="3">)" + inlineCell("A3", "Истекшее") + inlineCell("B3", "b@x.ru")
                   + R"(<c r="C3" s="2"><v>0.75</v></c></row>)"
                   R"(<row r="4">)" + inlineCell("A4", "Кавычки") + inlineCell("B4", "c@x.ru")
                   + R"(<c r="C4" s="3"><v>12</v></c></row>)"
                   R"(<row r="5">)" + inlineCell("A5", "Встроенный") + inlineCell("B5", "d@x.ru")
                   + R"(<c r="C5" s="4"><v>1</v></c></row>)",
                   {}, true,
                   R"(<xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="14"/>)")
        << QByteArray(R"([{"row": 2, "name": "1904", "email": "a@x.ru", "phone": "1904-01-01 12:00:00.000"},
                          {"row": 3, "name": "Истекшее", "email": "b@x.ru", "phone": "18:00:00.000000"},
                          {"row": 4, "name": "Кавычки", "email": "c@x.ru", "phone": "12"},
                          {"row": 5, "name": "Встроенный", "email": "d@x.ru", "phone": "1904-01-02 00:00:00.000"}])");
}

void TestExcelImportService::writtenWorkbooks()
{
    QFETCH(QByteArray, recipe);
    QFETCH(QByteArray, expected);
    const QString path = makeWorkbook(recipe, QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') + u".xlsx"_s);
    const Outcome outcome = readExcel(path);
    QCOMPARE(outcome.error, QString());
    const QString actual = QString::fromUtf8(outcome.records);
    if (actual != QString::fromUtf8(normalised(expected)))
        qWarning().noquote() << "full result:" << actual; // QCOMPARE cuts long texts
    QCOMPARE(actual, QString::fromUtf8(normalised(expected)));
}

void TestExcelImportService::utf16Parts()
{
    Value recipe = JsonCodec::parse(rawRecipe(rawHeader() + R"(<row r="2">)" + inlineCell("A2", "Юникод") + inlineCell("B2", "u@x.ru")
                                              + "</row>"));
    RecordMap &map = recipe.toMap();
    RecordMap parts = map.value(u"parts"_s).toMap();
    const QString sheet = u"xl/worksheets/sheet1.xml"_s;
    parts.insert(sheet, QString(parts.value(sheet).toString()).replace(u"<?xml version=\"1.0\"?>"_s,
                                                               u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"_s));
    map.insert(u"parts"_s, parts);
    map.insert(u"utf16"_s, ValueList{Value(sheet)});
    const Outcome outcome = readExcel(makeWorkbook(JsonCodec::write(recipe), u"utf16.xlsx"_s));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.records, normalised(R"([{"row": 2, "name": "Юникод", "email": "u@x.ru"}])"));
}

void TestExcelImportService::gapsPlaceCellsByReference()
{
    const QString path = makeWorkbook(
        rawRecipe(R"(<row r="1"><c r="B1" t="inlineStr"><is><t>Наименование</t></is></c><c r="D1" t="inlineStr"><is><t>E-mail</t></is></c>)"
                R"(<c r="AA1" t="inlineStr"><is><t>Телефон</t></is></c></row>)"
                R"(<row r="7"><c r="B7" t="inlineStr"><is><t>Гамма</t></is></c><c r="D7" t="inlineStr"><is><t>gap@x.ru</t></is></c>)"
                R"(<c r="AA7"><v>42</v></c></row>)"
                R"(<row><c t="inlineStr"><is><t>x</t></is></c><c t="inlineStr"><is><t>Без ссылок</t></is></c><c/><c t="inlineStr"><is><t>noref@x.ru</t></is></c></row>)"),
        u"gaps.xlsx"_s);
    const Outcome outcome = readExcel(path);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.records, normalised(R"([{"row": 7, "name": "Гамма", "email": "gap@x.ru", "phone": "42"},
                                             {"row": 8, "name": "Без ссылок", "email": "noref@x.ru"}])"));
}

// Bad input ends the read with a message, never with a crash or a partial list.
void TestExcelImportService::badWorkbooks_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<QString>("error");

    const QString unsupported = u"Формат файла не поддерживается: импортируются только файлы .xlsx"_s;
    QTest::newRow("text file") << QByteArray("text:Наименование,E-mail\n") << unsupported;
    QTest::newRow("legacy xls bytes") << QByteArray("xls") << unsupported;
    QTest::newRow("zip without workbook")
        << QByteArray(R"({"writer": "raw", "parts": {"readme.txt": "hello"}})") << unsupported;
    QTest::newRow("first sheet empty, data on the second")
        << QByteArray(R"({"writer": "openpyxl", "sheets": [{"name": "Пусто", "rows": []},
                         {"name": "Данные", "rows": [["Name", "Email"], ["A", "a@x.ru"]]}]})")
        << u"Файл Excel пуст или повреждён"_s;
    QTest::newRow("no sheets")
        << QByteArray(R"({"writer": "raw", "parts": {"xl/workbook.xml": "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>"}})")
        << u"В файле Excel нет листов"_s;
    QTest::newRow("shared string index out of range")
        << rawRecipe(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>5</v></c></row>)", R"(<si><t>Name</t></si>)")
        << u"Файл Excel повреждён: ячейка B1 ссылается на общую строку 5, а общих строк в книге 1"_s;
    QTest::newRow("negative shared string index")
        << rawRecipe(R"(<row r="1"><c r="A1" t="s"><v>-1</v></c></row>)", R"(<si><t>Name</t></si>)")
        << u"Файл Excel повреждён: ячейка A1 ссылается на общую строку -1, а общих строк в книге 1"_s;
    QTest::newRow("style index out of range")
        << rawRecipe(R"(<row r="1"><c r="A1" s="9"><v>1</v></c></row>)")
        << u"Файл Excel повреждён: ячейка A1 ссылается на стиль 9, а стилей в книге 1"_s;
    QTest::newRow("malformed sheet XML")
        << rawRecipe(R"(<row r="1"><c r="A1"><v>1</v></row>)")
        << u"Файл Excel повреждён: ошибка XML в xl/worksheets/sheet1.xml, строка 1: mismatched tag"_s;
    QTest::newRow("column beyond the format's limit")
        << rawRecipe(R"(<row r="1"><c r="ZZZZ1"><v>1</v></c></row>)")
        << u"Файл Excel повреждён: неверная ссылка на ячейку \"ZZZZ1\" в строке 1"_s;
    QTest::newRow("row number beyond the limit")
        << rawRecipe(R"(<row r="99999999"><c r="A99999999"><v>1</v></c></row>)")
        << u"Файл Excel повреждён: неверный номер строки \"99999999\""_s;
    QTest::newRow("not a number")
        << rawRecipe(R"(<row r="1"><c r="A1"><v>12abc</v></c></row>)")
        << u"Файл Excel повреждён: ячейка A1 содержит неверное число"_s;
    QTest::newRow("document type declaration")
        << rawRecipe(R"(<row r="1"><c r="A1"><v>1</v></c></row>)", {}, false, R"(<xf numFmtId="0"/>)",
                   R"(<!DOCTYPE worksheet [<!ENTITY a "aaaaaaaa">]>)")
        << u"Файл Excel повреждён: недопустимое объявление типа документа"_s;
    QTest::newRow("one huge text")
        << rawRecipe(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + QByteArray(1100 * 1024, 'x') + "</t></is></c></row>")
        << u"Файл Excel повреждён: текст длиннее 1024 КБ"_s;
    QTest::newRow("cells out of order")
        << rawRecipe(R"(<row r="1"><c r="D1"><v>1</v></c><c r="B1"><v>2</v></c></row>)")
        << u"Файл Excel повреждён: ячейка B1 стоит не по порядку"_s;
    // A first sheet without its part, or without a relationship to one, reads as empty.
    QTest::newRow("first sheet's part missing")
        << QByteArray(R"({"writer": "raw", "parts": {"xl/workbook.xml": "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets></workbook>",
               "xl/_rels/workbook.xml.rels": "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet9.xml\"/></Relationships>"}})")
        << u"Файл Excel пуст или повреждён"_s;
    QTest::newRow("first sheet without a relationship")
        << QByteArray(R"({"writer": "raw", "parts": {"xl/workbook.xml": "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" r:id=\"rId7\"/></sheets></workbook>"}})")
        << u"Файл Excel пуст или повреждён"_s;
    QTest::newRow("rows without any value")
        << rawRecipe(R"(<row r="1"/><row r="2"><c r="A2"/><c r="XFD2" t="n"><v></v></c></row>)")
        << u"Файл Excel пуст или повреждён"_s;
}

void TestExcelImportService::badWorkbooks()
{
    QFETCH(QByteArray, recipe);
    QFETCH(QString, error);
    const QString name = QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') + u".xlsx"_s;
    QString path;
    if (recipe.startsWith("text:")) {
        path = fixturePath(name);
        QDir().mkpath(fixturePath(QString()));
        TestSupport::writeFile(path, recipe.mid(5));
    } else if (recipe == "xls") {
        path = fixturePath(u"legacy.xls"_s);
        QDir().mkpath(fixturePath(QString()));
        // The compound-document signature that every .xls file starts with.
        TestSupport::writeFile(path, QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(4096, '\0'));
    } else {
        path = makeWorkbook(recipe, name);
    }
    const Outcome outcome = readExcel(path);
    QCOMPARE(outcome.records, QByteArray());
    QCOMPARE(outcome.error, error);
    // Reports quote the message as it is, in the user's language.
    QCOMPARE(outcome.errorForm, error);
}

// A file is judged by what it costs against what it holds. Honest exports of every shape are
// read whole; each kind of bomb is refused with its own message and figures, in
// bounded time and memory.
void TestExcelImportService::sizeIsJudgedByCost_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("error"); // the message's start; empty: read whole
    // The process's CPU time for the read, every thread's: a busy machine stretches the wall
    // time of a read several times over, not the work it does.
    QTest::addColumn<int>("maxCpuMs");
    QTest::addColumn<int>("maxGrowthMb");
    // Excel's way: each of 250k distinct 500-character descriptions is a shared string, a
    // table of more than 256 MB that once was refused as damage.
    QTest::newRow("250k distinct long descriptions")
        << QByteArray(R"({"writer": "described", "rows": 250000, "length": 500, "distinct": true})") << 250000
        << QString() << 60000 << 1500;
    // A repeated long text is shared, as honest files repeat a rubric: within what a small
    // file may hand out however it is packed.
    QTest::newRow("one description repeated, honest amount")
        << QByteArray(R"({"writer": "described", "rows": 450, "length": 32000, "distinct": false})") << 450
        << QString() << 20000 << 400;
    QTest::newRow("mapped XFD column")
        << QByteArray(R"({"writer": "far", "rows": 100000})") << 100000 << QString() << 15000 << 300;
    // The same 32,000 characters referenced by every one of 20,000 rows: a 0.4 MB file that
    // would hand out 640 M characters.
    QTest::newRow("one string referenced by every row")
        << QByteArray(R"({"writer": "described", "rows": 20000, "length": 32000, "distinct": false})") << 0
        << u"Файл Excel слишком велик для импорта: в ячейках больше 400 символов текста на прочитанный байт (больше "_s
        << 15000 << 300;
    QTest::newRow("2 GB sheet")
        << QByteArray(R"({"writer": "bomb", "size": 2000000000})") << 0
        << u"Файл Excel слишком велик для импорта: xl/worksheets/sheet1.xml распаковывается больше чем в 200 раз сверх сжатого размера (1.86 ГБ из "_s
        << 2000 << 100;
    // A directory that understates the size is caught by counting what comes out.
    QTest::newRow("2 GB sheet, size understated")
        << QByteArray(R"({"writer": "bomb", "size": 2000000000, "lie": true})") << 0
        << u"Файл Excel слишком велик для импорта: xl/worksheets/sheet1.xml распаковывается больше чем в 200 раз сверх сжатого размера ("_s
        << 10000 << 100;
    QTest::newRow("shared-strings bomb: many strings")
        << QByteArray(R"({"writer": "strings", "count": 8000000, "length": 1})") << 0
        << u"Файл Excel слишком велик для импорта: xl/sharedStrings.xml распаковывается больше чем в 200 раз сверх сжатого размера"_s
        << 20000 << 600;
    QTest::newRow("shared-strings bomb: long strings")
        << QByteArray(R"({"writer": "strings", "count": 100000, "length": 1400})") << 0
        << u"Файл Excel слишком велик для импорта: xl/sharedStrings.xml распаковывается больше чем в 200 раз сверх сжатого размера"_s
        << 20000 << 600;
    QTest::newRow("rows without r past the last row")
        << QByteArray(R"({"writer": "unnumbered", "rows": 1048576, "filled": 2000})") << 0
        << u"Файл Excel слишком велик для импорта: на листе больше 1048576 строк"_s << 20000 << 300;
    // One row fewer is the whole sheet: the limit is the format's, not lower.
    QTest::newRow("rows without r up to the last row")
        << QByteArray(R"({"writer": "unnumbered", "rows": 1048575, "filled": 2000})") << 2000 << QString() << 20000
        << 300;
}

void TestExcelImportService::sizeIsJudgedByCost()
{
    QFETCH(QByteArray, recipe);
    QFETCH(int, records);
    QFETCH(QString, error);
    QFETCH(int, maxCpuMs);
    QFETCH(int, maxGrowthMb);
    const QString path =
        makeWorkbook(recipe, QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_').remove(u',') + u".xlsx"_s);
    // Read as the import reads, each record handed on as it comes, so that what is measured
    // is the reader's own cost.
    const long base = resetPeakMemoryMb();
    const qint64 cpuBefore = processCpuMs();
    int read = 0;
    QString failure;
    try {
        ExcelImportService::readWorkbook(path, [&read](ExcelImportData &&, int) { ++read; });
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    const qint64 cpu = processCpuMs() - cpuBefore;
    const long growth = peakMemoryMb() - base;
    if (error.isEmpty()) {
        QCOMPARE(failure, QString());
        QCOMPARE(read, records);
    } else {
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
    }
    if (!TestSupport::kAddressSanitizer) {
        QVERIFY2(cpu < maxCpuMs, qPrintable(QString::number(cpu) + u" ms of CPU"_s));
        QVERIFY2(growth < maxGrowthMb, qPrintable(QString::number(growth)));
    }
}

// Small files whose few kilobytes would cost the reader far more than they hold: each is
// refused as soon as its cost shows, with memory the refusal keeps flat; honest files that
// share one long text in every row are read whole.
void TestExcelImportService::hostileShapesRefusedCheaply_data()
{
    QTest::addColumn<QByteArray>("recipe");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("error"); // the message's start; empty: read whole
    QTest::addColumn<int>("maxGrowthMb");
    // What the read may cost in CPU time, all its threads together: the parser alone goes
    // through a megabyte in a few milliseconds.
    QTest::addColumn<int>("maxCpuMs");
    // 35 KB: five million runs nested in one cell, each an open element the parser keeps.
    QTest::newRow("deep nesting in a cell")
        << QByteArray(R"({"writer": "nested", "depth": 5000000, "where": "cell"})") << 0
        << u"Файл Excel повреждён: xl/worksheets/sheet1.xml: элементы вложены глубже 100 уровней (строка 1)"_s << 30 << 2000;
    QTest::newRow("deep unknown elements after the rows")
        << QByteArray(R"({"writer": "nested", "depth": 9000000, "where": "after"})") << 0
        << u"Файл Excel повреждён: xl/worksheets/sheet1.xml: элементы вложены глубже 100 уровней (строка 1)"_s << 30 << 2000;
    // Every distinct name is kept by the parser for the whole part.
    QTest::newRow("element names that never repeat")
        << QByteArray(R"({"writer": "nested", "depth": 2000000, "where": "names"})") << 0
        << u"Файл Excel повреждён: xl/worksheets/sheet1.xml: для чтения XML нужно больше 16 МБ"_s << 40 << 2000;
    // Nested as deep as the limit allows, the cell is read.
    QTest::newRow("nesting at the limit")
        << QByteArray(R"({"writer": "nested", "depth": 94, "where": "cell"})") << 1 << QString() << 30 << 2000;
    // 74 KB: ten million "<si/>", 50 MB of XML, under the part's floor, each a table slot.
    QTest::newRow("ten million empty shared strings")
        << QByteArray(R"({"writer": "strings", "count": 10000000, "empty": true})") << 0
        << u"Файл Excel слишком велик для импорта: общие строки занимают в памяти больше чем в 200 раз сверх сжатого размера (больше 16.0 МБ из "_s
        << 60 << 2000;
    // 2.7 MB, all but 0.1 MB of it a part no read opens: the text handed out is judged by
    // what is read so far, so the 32,000 characters shared by 7,900 rows are refused early.
    QTest::newRow("unread padding part")
        << QByteArray(R"({"writer": "padded", "rows": 7900, "length": 32000, "padding": 2600000})") << 0
        << u"Файл Excel слишком велик для импорта: в ячейках больше 400 символов текста на прочитанный байт (больше "_s
        << 100 << 2000;
    // The same file whose directory and local headers claim the padding's 2.6 MB as the packed
    // size of the sheet and of the shared strings: what counts is what is really read.
    QTest::newRow("packed sizes that claim the padding")
        << QByteArray(R"({"writer": "padded", "rows": 7900, "length": 32000, "padding": 2600000, "lie": true})") << 0
        << u"Файл Excel слишком велик для импорта: в ячейках больше 400 символов текста на прочитанный байт (больше "_s
        << 100 << 2000;
    // An export whose 30,000 firms share one 4,000-character boilerplate description.
    QTest::newRow("boilerplate description in every row")
        << QByteArray(R"({"writer": "described", "rows": 30000, "length": 4000, "distinct": false})") << 30000
        << QString() << 100 << 2000;
    // A few kilobytes of styles: one format code of 50,000 characters that 2,000 cell formats
    // share, judged once rather than once per cell format.
    QTest::newRow("one long format code shared by many cell formats")
        << withRepeats(rawRecipe(rawHeader() + R"(<row r="2">)" + inlineCell("A2", "Фирма") + inlineCell("B2", "f2@x.ru")
                                     + "</row>",
                                 {}, false,
                                 R"(<xf numFmtId="0"/></cellXfs><numFmts><numFmt numFmtId="170" formatCode="{repeat0}"/></numFmts><cellXfs>{repeat1})"),
                       {{u"xl/styles.xml"_s, u"0"_s, 50000}, {u"xl/styles.xml"_s, uR"(<xf numFmtId="170"/>)"_s, 2000}})
        << 1 << QString() << 30 << 2000;
    // Every cell format and every sheet entry is kept: past what workbooks hold they are refused.
    QTest::newRow("cell formats past the limit")
        << withRepeats(rawRecipe(rawHeader(), {}, false, "{repeat0}"), {{u"xl/styles.xml"_s, u"<xf/>"_s, 70000}}) << 0
        << u"Файл Excel повреждён: xl/styles.xml: больше 65536 форматов ячеек"_s << 30 << 2000;
    QTest::newRow("sheet entries past the limit")
        << withRepeats(rawRecipe(rawHeader()).replace("</sheets>", "{repeat0}</sheets>"), {{u"xl/workbook.xml"_s, uR"(<sheet name="Лист" sheetId="1" r:id="rId1"/>)"_s, 20000}})
        << 0 << u"Файл Excel слишком велик для импорта: в книге больше 10000 листов"_s << 30 << 2000;
    // 80 KB: two parts of 40 MB of blanks each, each under the floor below which a part may
    // unpack at any ratio; the floor is one for the whole read.
    QTest::newRow("two parts each under the floor")
        << withRepeats(rawRecipe(rawHeader() + "{repeat0}", {}, false, "{repeat0}"),
                       {{u"xl/styles.xml"_s, u" "_s, 40 << 20}, {u"xl/worksheets/sheet1.xml"_s, u" "_s, 40 << 20}})
        << 0 << u"Файл Excel слишком велик для импорта: xl/worksheets/sheet1.xml распаковывается больше чем в 200 раз"_s << 30
        << 2000;
    // 3 MB: 400 MB of blanks that pack to 0.4 MB, whose sheet claims the 2.6 MB of a padding
    // part as its packed size, which would allow it 520 MB.
    QTest::newRow("sheet bomb claiming the padding as its packed size")
        << QByteArray(R"({"writer": "bomb", "size": 400000000, "claim": 2600000})") << 0
        << u"Файл Excel слишком велик для импорта: xl/worksheets/sheet1.xml распаковывается больше чем в 200 раз"_s << 30
        << 2000;
    // 0.8 MB: 300,000 relationships that lead nowhere the reader goes, each with its own id.
    QTest::newRow("relationships the reader does not follow")
        << withRepeats(rawRecipe(rawHeader() + R"(<row r="2">)" + inlineCell("A2", "Фирма") + inlineCell("B2", "f2@x.ru")
                                 + "</row>")
                           .replace("</Relationships>", "{repeat0}</Relationships>"),
                       {{u"xl/_rels/workbook.xml.rels"_s, uR"(<Relationship Id="x{i}" Type="t" Target="x"/>)"_s, 300000}})
        << 1 << QString() << 30 << 2000;
}

void TestExcelImportService::hostileShapesRefusedCheaply()
{
    QFETCH(QByteArray, recipe);
    QFETCH(int, records);
    QFETCH(QString, error);
    QFETCH(int, maxGrowthMb);
    QFETCH(int, maxCpuMs);
    const QString path =
        makeWorkbook(recipe, QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') + u".xlsx"_s);
    const long base = resetPeakMemoryMb();
    const qint64 cpuBefore = processCpuMs();
    int read = 0;
    QString failure;
    try {
        // The records are dropped as they come, so that what grows is the reader's own cost.
        ExcelImportService::readWorkbook(path, [&read](ExcelImportData &&, int) { ++read; });
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    const qint64 cpu = processCpuMs() - cpuBefore;
    const long growth = peakMemoryMb() - base;
    if (!TestSupport::kAddressSanitizer)
        QVERIFY2(cpu < maxCpuMs, qPrintable(QString::number(cpu) + u" ms"_s));
    if (error.isEmpty()) {
        QCOMPARE(failure, QString());
        QCOMPARE(read, records);
    } else {
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
    }
    if (!TestSupport::kAddressSanitizer)
        QVERIFY2(growth < maxGrowthMb, qPrintable(QString::number(growth)));
}

// A table of a few hundred kilobytes or more is read on a second thread while the sheet is
// read: the sheet must get every entry it refers to, even one the table has not reached yet,
// and a damaged table must still be what the read reports, as when it was read first.
void TestExcelImportService::largeTableReadAlongsideTheSheet_data()
{
    QTest::addColumn<QByteArray>("tableEnd");
    QTest::addColumn<QByteArray>("lastRow");
    QTest::addColumn<QString>("error");
    QTest::newRow("sound") << QByteArray() << QByteArray() << QString();
    QTest::newRow("table damaged after the strings the sheet uses")
        << QByteArray("<si><t>x</si>") << QByteArray()
        << u"Файл Excel повреждён: ошибка XML в xl/sharedStrings.xml, строка 1: mismatched tag"_s;
    QTest::newRow("table and sheet damaged")
        << QByteArray("<si><t>x</si>") << QByteArray(R"(<c r="C99999"><v>12abc</v></c>)")
        << u"Файл Excel повреждён: ошибка XML в xl/sharedStrings.xml, строка 1: mismatched tag"_s;
    QTest::newRow("sheet refers past the end of the table")
        << QByteArray() << QByteArray(R"(<c r="C99999" t="s"><v>40000</v></c>)")
        << u"Файл Excel повреждён: ячейка C99999 ссылается на общую строку 40000, а общих строк в книге 40000"_s;
}

void TestExcelImportService::largeTableReadAlongsideTheSheet()
{
    QFETCH(QByteArray, tableEnd);
    QFETCH(QByteArray, lastRow);
    QFETCH(QString, error);
    constexpr int kFirms = 20000;
    // Entry 2i is the name of firm i, 2i + 1 its address; the sheet lists the firms from the
    // last one, so its first rows need the entries the table reads last.
    QByteArray table;
    for (int i = 0; i < kFirms; ++i) {
        const QByteArray n = QByteArray::number(i);
        table += "<si><t>Фирма номер " + n + "</t></si><si><t>firm" + n + "@example.ru</t></si>";
    }
    QVERIFY(table.size() > 512 * 1024);
    QByteArray sheet = rawHeader();
    for (int r = 2; r <= kFirms + 1; ++r) {
        const int firm = kFirms + 1 - r;
        const QByteArray n = QByteArray::number(r);
        sheet += R"(<row r=")" + n + R"("><c r="A)" + n + R"(" t="s"><v>)" + QByteArray::number(2 * firm) + R"(</v></c><c r="B)"
                 + n + R"(" t="s"><v>)" + QByteArray::number(2 * firm + 1) + "</v></c></row>";
    }
    if (!lastRow.isEmpty())
        sheet += R"(<row r="99999">)" + lastRow + "</row>";
    const QString path = makeWorkbook(rawRecipe(sheet, table + tableEnd),
                                      QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') + u".xlsx"_s);

    const Outcome outcome = readExcel(path);
    QCOMPARE(outcome.error, error);
    if (!error.isEmpty())
        return;
    const ValueList records = JsonCodec::parse(outcome.records).toList();
    QCOMPARE(records.size(), qsizetype(kFirms));
    for (int r = 2; r <= kFirms + 1; ++r) {
        const RecordMap &record = records[r - 2].toMap();
        const QString firm = QString::number(kFirms + 1 - r);
        QCOMPARE(record.value(u"name"_s).toString(), u"Фирма номер "_s + firm);
        QCOMPARE(record.value(u"email"_s).toString(), u"firm"_s + firm + u"@example.ru"_s);
    }
}

// Only the columns the header maps are decoded: a row with one cell far to the right must
// not be built thousands of cells wide, whether that cell is mapped or not.
void TestExcelImportService::onlyMappedColumnsAreBuilt()
{
    QByteArray sheet = R"(<row r="1">)" + inlineCell("A1", "Наименование") + inlineCell("C1", "Заметки")
                       + inlineCell("XFD1", "E-mail") + "</row>";
    constexpr int kRows = 2000;
    for (int r = 2; r <= kRows + 1; ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += R"(<row r=")" + n + R"("><c r="A)" + n + R"(" t="inlineStr"><is><t>Фирма )" + n + R"(</t></is></c>)"
                 + R"(<c r="C)" + n + R"(" t="inlineStr"><is><t>note</t></is></c>)"
                 + R"(<c r="XFC)" + n + R"("><v>1</v></c>)"
                 + (r % 2 ? QByteArray() : R"(<c r="XFD)" + n + R"(" t="inlineStr"><is><t>f)" + n + R"(@x.ru</t></is></c>)")
                 + "</row>";
    }
    const QString path = makeWorkbook(rawRecipe(sheet), u"far_cells.xlsx"_s);

    XlsxReader reader(path);
    QSet<int> columnsSeen;
    int narrowRows = 0;
    size_t widest = 0;
    const XlsxReader::SheetSummary summary = reader.readSheet(0, [&](int row, std::vector<XlsxCell> &cells) {
        if (row == 1) {
            std::vector<bool> kept(16384);
            kept[0] = kept[16383] = true;
            reader.keepColumns(std::move(kept));
            return;
        }
        widest = std::max(widest, cells.size());
        narrowRows += cells.size() == 1;
        for (const XlsxCell &cell : cells) {
            QVERIFY(cell.kind != XlsxCell::Kind::Empty);
            columnsSeen.insert(cell.column);
        }
    });
    QCOMPARE(columnsSeen, QSet<int>({0, 16383}));
    // Only the kept cells arrive: a row with the far kept cell is two cells, not 16,384, and
    // the unmapped ones are not built.
    QCOMPARE(widest, size_t(2));
    QCOMPARE(narrowRows, kRows / 2);
    QCOMPARE(summary.width, 16384);
    QCOMPARE(summary.lastRow, kRows + 1);
    QVERIFY(summary.anyValue);

    const Outcome outcome = readExcel(path);
    QCOMPARE(outcome.error, QString());
    const Value records = JsonCodec::parse(outcome.records);
    QCOMPARE(records.toList().size(), qsizetype(kRows / 2));
    QCOMPARE(JsonCodec::write(records.toList().front()),
             normalised(R"({"row": 2, "name": "Фирма 2", "email": "f2@x.ru"})"));
}

// The read is the long part of an import; it must not run on the window's thread.
void TestExcelImportService::readRunsOffTheCallingThread()
{
    static QMutex mutex;
    static QSet<QThread *> threads;
    threads.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &line) {
        if (line.contains(u"Adding firm"_s)) {
            QMutexLocker lock(&mutex);
            threads.insert(QThread::currentThread());
        }
    });
    const QString xlsx = makeWorkbook(rawRecipe(rawHeader() + R"(<row r="2">)" + inlineCell("A2", "А") + inlineCell("B2", "a@x.ru")
                                                + "</row>"),
                                      u"thread.xlsx"_s);
    const QString csv = fixturePath(u"thread.csv"_s);
    TestSupport::writeFile(csv, "Name,Email\nB,b@x.ru\n");
    const Outcome fromXlsx = readExcel(xlsx);
    const Outcome fromCsv = readCsv(csv);
    qInstallMessageHandler(previous);
    QCOMPARE(fromXlsx.records, normalised(R"([{"row": 2, "name": "А", "email": "a@x.ru"}])"));
    QCOMPARE(fromCsv.records, normalised(R"([{"row": 2, "name": "B", "email": "b@x.ru"}])"));
    QVERIFY(!threads.isEmpty());
    QVERIFY(!threads.contains(QThread::currentThread()));
}

void TestExcelImportService::missingFile()
{
    const QString path = TestSupport::testRoot() + u"/nowhere/firms.xlsx"_s;
    QCOMPARE(readExcel(path).errorForm, u"Файл не найден: "_s + path);
    const QString csv = TestSupport::testRoot() + u"/nowhere/firms.csv"_s;
    QCOMPARE(readCsv(csv).errorForm, u"Файл не найден: "_s + csv);
}

void TestExcelImportService::csvFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("BOM, CRLF, trimming")
        << QByteArray("\xEF\xBB\xBF" "Наименование , E-mail,Город\r\n Альфа , a@x.ru ,Москва\r\nБета,b@x.ru;c@x.ru,\r\n")
        << QByteArray(R"([{"row": 2, "name": "Альфа", "email": "a@x.ru", "city": "Москва"},
                          {"row": 3, "name": "Бета", "email": "b@x.ru"}])")
        << QString();
    // Excel in a Russian locale saves "CSV" with semicolons; the header line tells, and a
    // comma in a value then stays in it.
    QTest::newRow("semicolons, as Excel in a Russian locale writes")
        << QByteArray("\xef\xbb\xbfНаименование;Описание;E-mail\r\nА;Продажа, ремонт;a@x.ru\r\nБ;;b@x.ru; c@x.ru\r\n")
        << QByteArray(R"([{"row": 2, "name": "А", "description": "Продажа, ремонт", "email": "a@x.ru"},
                          {"row": 3, "name": "Б", "email": "b@x.ru"}])")
        << QString();
    // The separator that makes more known headers wins: here the comma.
    QTest::newRow("commas, a semicolon in a header")
        << QByteArray("Name,Email,Note;more\nA,a@x.ru,x;y\n") << QByteArray(R"([{"row": 2, "name": "A", "email": "a@x.ru"}])")
        << QString();
    QTest::newRow("quoted name shifts columns")
        << QByteArray("Name,City,Email\n\"Рога, и копыта\",k@x.ru,Омск\n")
        << QByteArray(R"([{"row": 2, "name": "\"Рога", "email": "k@x.ru", "city": "и копыта\""}])") << QString();
    QTest::newRow("blank lines, extra and missing pieces")
        << QByteArray("Name,Email,Phone\n\n   \t\nA,a@x.ru,1,extra,more\nB,b@x.ru\n")
        << QByteArray(R"([{"row": 4, "name": "A", "email": "a@x.ru", "phone": "1"},
                          {"row": 5, "name": "B", "email": "b@x.ru"}])")
        << QString();
    QTest::newRow("rows without name or address dropped")
        << QByteArray("Name,Email,Найденные email\n,a@x.ru,\nB,,\nC,,c@x.ru\n")
        << QByteArray(R"([{"row": 4, "name": "C", "email": "c@x.ru"}])") << QString();
    QTest::newRow("header only") << QByteArray("Name,Email\n") << QByteArray("[]") << QString();
    QTest::newRow("empty") << QByteArray() << QByteArray() << u"Файл CSV пуст"_s;
    // The last character's bytes cut short: the decoder must not drop them silently.
    QTest::newRow("cut inside the last character")
        << QByteArray("Name,Email\nА,a@x.ru\nБ,b@x.ru,\xd0") << QByteArray() << u"Файл CSV не в кодировке UTF-8"_s;
    QTest::newRow("Windows-1251 text")
        << QByteArray("\xcd\xe0\xe8\xec\xe5\xed\xee\xe2\xe0\xed\xe8\xe5,E-mail\n\xc0,a@x.ru\n") << QByteArray()
        << u"Файл CSV не в кодировке UTF-8"_s;
}

void TestExcelImportService::csvFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);
    QDir().mkpath(fixturePath(QString()));
    const QString path = fixturePath(QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') + u".csv"_s);
    TestSupport::writeFile(path, content);
    const Outcome outcome = readCsv(path);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.records, expected.isEmpty() ? QByteArray() : normalised(expected));
}

// Line and paragraph breaks of every kind end an address in the e-mail cell, and separate
// the found addresses, as a line feed does.
void TestExcelImportService::lineBreaksSeparateAddresses_data()
{
    QTest::addColumn<QString>("separator");
    QTest::newRow("LF") << u"\n"_s;
    QTest::newRow("line tabulation") << u"\u000B"_s;
    QTest::newRow("form feed") << u"\u000C"_s;
    QTest::newRow("next line") << u"\u0085"_s;
    QTest::newRow("line separator") << u"\u2028"_s;
    QTest::newRow("paragraph separator") << u"\u2029"_s;
}

void TestExcelImportService::lineBreaksSeparateAddresses()
{
    QFETCH(QString, separator);
    // In a CSV line a line feed ends the row, so there the workbook carries the cell.
    const QString cell = u"a@x.ru"_s + separator + u"b@x.ru"_s;
    const QString found = separator + u" c@x.ru"_s + separator + u"d@x.ru"_s;
    const auto escaped = [](const QString &text) { return JsonCodec::write(Value(text)); };
    const QByteArray recipe = R"({"writer": "xlsxwriter", "sheets": [{"name": "S", "rows": [["Name", "Email", "Найденные email"],
        ["A", )" + escaped(cell) + R"(, null], ["C", null, )" + escaped(found) + "]]}]}";
    const Outcome outcome = readExcel(makeWorkbook(recipe, u"separators.xlsx"_s));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.records, normalised(R"([{"row": 2, "name": "A", "email": "a@x.ru"},
                                             {"row": 3, "name": "C", "email": "c@x.ru"}])"));
    if (separator == u"\n"_s)
        return;
    const QString csv = fixturePath(u"separators.csv"_s);
    TestSupport::writeFile(csv, (u"Name,Email\nA,"_s + cell + u"\n"_s).toUtf8());
    QCOMPARE(readCsv(csv).records, normalised(R"([{"row": 2, "name": "A", "email": "a@x.ru"}])"));
}

void TestExcelImportService::realNumberTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 5.0 << u"5.0"_s;
    QTest::newRow("negative zero") << -0.0 << u"-0.0"_s;
    QTest::newRow("shortest") << 0.1 << u"0.1"_s;
    QTest::newRow("sum") << 0.1 + 0.2 << u"0.30000000000000004"_s;
    QTest::newRow("large positional") << 1.2345678901234568e20 << u"123456789012345680000.0"_s;
    QTest::newRow("1e21") << 1e21 << u"1e+21"_s;
    QTest::newRow("1.5e300") << -1.5e300 << u"-1.5e+300"_s;
    QTest::newRow("1e-6") << 1e-6 << u"0.000001"_s;
    QTest::newRow("below 1e-6") << 1.25e-7 << u"1.25e-7"_s;
}

void TestExcelImportService::realNumberTexts()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(ExcelImportService::formatReal(value), text);
}

QTEST_GUILESS_MAIN(TestExcelImportService)
#include "tst_excel_import_service.moc"
