#include "services/imports/excel_import_service.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "services/imports/xlsx_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

void log(const QString &line) { Console::print(u"ExcelImportService: "_s + line); }

enum class Field { None, Name, Description, Rubrics, Address, City, Phone, Email, FoundEmails, Website };

struct HeaderEntry {
    QStringView header;
    Field field;
};

const std::array<HeaderEntry, 21> kHeaders = {{
    {u"наименование", Field::Name},
    {u"название", Field::Name},
    {u"name", Field::Name},
    {u"описание", Field::Description},
    {u"description", Field::Description},
    {u"рубрики", Field::Rubrics},
    {u"rubrics", Field::Rubrics},
    {u"адрес", Field::Address},
    {u"address", Field::Address},
    {u"город", Field::City},
    {u"city", Field::City},
    {u"телефон", Field::Phone},
    {u"phone", Field::Phone},
    {u"телефон 1", Field::Phone},
    {u"e-mail", Field::Email},
    {u"email", Field::Email},
    {u"e-mail 1", Field::Email},
    {u"найденные email", Field::FoundEmails},
    {u"веб-сайт", Field::Website},
    {u"website", Field::Website},
    {u"сайт", Field::Website},
}};

QString fieldKey(Field field)
{
    switch (field) {
    case Field::Name: return u"name"_s;
    case Field::Description: return u"description"_s;
    case Field::Rubrics: return u"rubrics"_s;
    case Field::Address: return u"address"_s;
    case Field::City: return u"city"_s;
    case Field::Phone: return u"phone"_s;
    case Field::Email: return u"email"_s;
    case Field::FoundEmails: return u"found_emails"_s;
    case Field::Website: return u"website"_s;
    case Field::None: break;
    }
    return QString();
}

bool isBlank(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

// Unicode white space and the byte-order mark, which a CSV export leaves before its first
// header.
QStringView trimText(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QString normaliseHeader(QStringView text) { return trimText(text).toString().toLower(); }

Field lookupHeader(const QString &normalised)
{
    for (const auto &entry : kHeaders) {
        if (entry.header == normalised)
            return entry.field;
    }
    return Field::None;
}

bool isAddressSeparator(QChar c)
{
    // Commas, semicolons and bars separate addresses in one cell; so do line breaks and
    // tabs, which would otherwise end up inside the one address taken.
    const char16_t u = c.unicode();
    // Every other line or paragraph break counts as one too: a vertical tab or form feed
    // from an old export, NEL, and Unicode's line and paragraph separators.
    return u == u',' || u == u';' || u == u'|' || u == u'\n' || u == u'\r' || u == u'\t' || u == 0x0B
           || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A piece that is the whole text shares the text's storage instead of copying it: most
// cells need no trimming, and a large sheet's memory is mostly these texts.
QString pieceOf(QString &&whole, QStringView piece)
{
    return piece.size() == whole.size() ? std::move(whole) : piece.toString();
}

QString firstAddress(QString &&whole, QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && !isAddressSeparator(text[end]))
        ++end;
    return pieceOf(std::move(whole), trimText(text.first(end)));
}

std::optional<QString> firstFoundAddress(QStringView text)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isAddressSeparator(text[end]))
            ++end;
        const QStringView piece = trimText(text.sliced(start, end - start));
        if (!piece.isEmpty())
            return piece.toString();
        start = end + 1;
    }
    return std::nullopt;
}

class ColumnMapping {
public:
    void add(QStringView header, int column, bool csv)
    {
        const QString normalised = normaliseHeader(header);
        const Field field = lookupHeader(normalised);
        const QString prefix = u"Header "_s + QString::number(column) + u": \""_s + normalised + u"\" - "_s;
        if (field == Field::None) {
            log(prefix + (csv ? u"No mapping found for CSV header "_s : u"No mapping found for header "_s) + u'"'
                + normalised + u'"');
        } else {
            log(prefix + (csv ? u"Mapped CSV column "_s : u"Mapped column "_s) + QString::number(column) + u" to "_s
                + fieldKey(field));
        }
        if (size_t(column) >= m_fields.size())
            m_fields.resize(size_t(column) + 1, Field::None);
        m_fields[size_t(column)] = field;
    }

    Field at(size_t column) const { return column < m_fields.size() ? m_fields[column] : Field::None; }
    size_t width() const { return m_fields.size(); }

    QString describe() const
    {
        QStringList parts;
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i] != Field::None)
                parts.append(QString::number(i) + u": "_s + fieldKey(m_fields[i]));
        }
        return u"Column mapping: {"_s + parts.join(u", "_s) + u'}';
    }

private:
    std::vector<Field> m_fields;
};

// The rule both formats share: the last non-empty column of a field wins, the e-mail
// address is the first of those in its cell, "found_emails" stands in when it is missing,
// and a row without an address or without a name is dropped.
class RowBuilder {
public:
    explicit RowBuilder(const ColumnMapping &mapping) : m_mapping(mapping) {}

    void reset() { m_values.fill(std::nullopt); }

    void setCell(size_t column, QString &&raw)
    {
        QString whole = std::move(raw);
        setCell(column, std::move(whole), QStringView(whole));
    }
    void setCell(size_t column, QStringView raw) { setCell(column, QString(), raw); }

    // whole is the cell's own text when raw views all of it, so that it can be taken over.
    void setCell(size_t column, QString &&whole, QStringView raw)
    {
        const Field field = m_mapping.at(column);
        if (field == Field::None)
            return;
        const QStringView text = trimText(raw);
        if (text.isEmpty())
            return;
        m_values[size_t(field)] =
            field == Field::Email ? firstAddress(std::move(whole), text) : pieceOf(std::move(whole), text);
    }

    bool finish(int row, const ExcelImportService::RecordSink &sink)
    {
        auto &email = m_values[size_t(Field::Email)];
        const auto &found = m_values[size_t(Field::FoundEmails)];
        if ((!email || email->isEmpty()) && found && !found->isEmpty()) {
            if (auto address = firstFoundAddress(*found)) {
                log(u"Row "_s + QString::number(row) + u": email taken from the \"Найденные email\" column"_s);
                email = std::move(address);
            }
        }
        const auto &name = m_values[size_t(Field::Name)];
        if (!email || email->isEmpty()) {
            log(u"Row "_s + QString::number(row) + u" - Skipping firm: email is empty or null"_s);
            return false;
        }
        if (!name || name->isEmpty()) {
            log(u"Row "_s + QString::number(row) + u" - Skipping firm: name is empty or null"_s);
            return false;
        }
        // The values are reset before the next row, so they move into the record.
        ExcelImportData data;
        data.name = std::move(*m_values[size_t(Field::Name)]);
        data.description = std::move(m_values[size_t(Field::Description)]);
        data.rubrics = std::move(m_values[size_t(Field::Rubrics)]);
        data.email = std::move(email);
        data.address = std::move(m_values[size_t(Field::Address)]);
        data.city = std::move(m_values[size_t(Field::City)]);
        data.phone = std::move(m_values[size_t(Field::Phone)]);
        data.website = std::move(m_values[size_t(Field::Website)]);
        log(u"Row "_s + QString::number(row) + u" - Adding firm: "_s + data.name + u" with email: "_s + *data.email);
        sink(std::move(data), row);
        return true;
    }

private:
    const ColumnMapping &m_mapping;
    std::array<std::optional<QString>, 10> m_values;
};

QString twoDigits(int value) { return QString::number(value).rightJustified(2, u'0'); }

QString dateText(const QDate &date)
{
    return QString::number(date.year()).rightJustified(4, u'0') + u'-' + twoDigits(date.month()) + u'-'
           + twoDigits(date.day());
}

QString clockText(int msecsOfDay, bool padHours)
{
    const int hours = msecsOfDay / 3600000;
    const int minutes = msecsOfDay / 60000 % 60;
    const int seconds = msecsOfDay / 1000 % 60;
    return (padHours ? twoDigits(hours) : QString::number(hours)) + u':' + twoDigits(minutes) + u':'
           + twoDigits(seconds);
}

QString millisText(int msecsOfDay) { return QString::number(msecsOfDay % 1000).rightJustified(3, u'0'); }

void checkExists(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw AppError(u"Файл не найден: "_s + path);
}

} // namespace

QString ExcelImportService::formatReal(double value)
{
    if (std::isnan(value))
        return u"NaN"_s;
    if (std::isinf(value))
        return value < 0 ? u"-Infinity"_s : u"Infinity"_s;
    if (value == 0)
        return std::signbit(value) ? u"-0.0"_s : u"0.0"_s;
    // Shortest round-trip digits first, then laid out by hand.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(result.ptr - buffer));
    const bool negative = text.front() == '-';
    const auto ePos = text.find('e');
    std::string digits;
    for (const char c : text.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0))) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    const double magnitude = std::fabs(value);
    std::string out = negative ? "-" : "";
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        const size_t intDigits = size_t(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

std::optional<QString> ExcelImportService::extractCellValue(const XlsxCell &cell)
{
    switch (cell.kind) {
    case XlsxCell::Kind::Empty:
        return std::nullopt;
    case XlsxCell::Kind::Text:
    case XlsxCell::Kind::Error:
        return cell.text;
    case XlsxCell::Kind::Integer:
        return QString::number(cell.integer);
    case XlsxCell::Kind::Real:
        return formatReal(cell.real);
    case XlsxCell::Kind::Boolean:
        return cell.boolean ? u"true"_s : u"false"_s;
    case XlsxCell::Kind::Date:
        return dateText(cell.date) + u" 00:00:00.000"_s;
    case XlsxCell::Kind::DateTime:
        return dateText(cell.date) + u' ' + clockText(cell.msecsOfDay, true) + u'.' + millisText(cell.msecsOfDay);
    case XlsxCell::Kind::Time:
        // Times are kept to the millisecond, so the last three of the six digits are zeros.
        return clockText(cell.msecsOfDay, false) + u'.' + millisText(cell.msecsOfDay) + u"000"_s;
    }
    return std::nullopt;
}

std::optional<QString> ExcelImportService::extractCellValue(XlsxCell &&cell)
{
    if (cell.kind == XlsxCell::Kind::Text || cell.kind == XlsxCell::Kind::Error)
        return std::move(cell.text);
    return extractCellValue(std::as_const(cell));
}

QString ExcelImportService::errorTextForm(const std::exception &error) { return errorText(error); }

QCoro::Task<QList<ExcelImportData>> ExcelImportService::importFirmsFromExcel(QString path, QList<int> *rowNumbers)
{
    log(u"Starting import from Excel file: "_s + path);
    co_return co_await readOffThread(path, rowNumbers, &ExcelImportService::readWorkbook);
}

QCoro::Task<QList<ExcelImportData>> ExcelImportService::importFirmsFromCsv(QString path, QList<int> *rowNumbers)
{
    log(u"Starting import from CSV file: "_s + path);
    co_return co_await readOffThread(path, rowNumbers, &ExcelImportService::readCsv);
}

namespace {

QList<ExcelImportData> collected(ExcelImportService::Reader reader, const QString &path, QList<int> *rowNumbers)
{
    QList<ExcelImportData> firms;
    if (rowNumbers)
        rowNumbers->clear();
    reader(path, [&firms, rowNumbers](ExcelImportData &&record, int row) {
        firms.append(std::move(record));
        if (rowNumbers)
            rowNumbers->append(row);
    });
    return firms;
}

struct ReadOutcome {
    QList<ExcelImportData> firms;
    QList<int> rows;
    std::exception_ptr failure;
};

// The pool carries only exceptions of its own kind, so a failure travels back as a value.
// The outcome is not the future's result: the future's copy would keep the list shared, and
// the caller's first write to it would then copy every record.
void readGuarded(ExcelImportService::Reader reader, QString path, bool wantRows, std::shared_ptr<ReadOutcome> result)
{
    try {
        result->firms = collected(reader, path, wantRows ? &result->rows : nullptr);
    } catch (const std::exception &error) {
        log(errorText(error));
        result->failure = std::current_exception();
    } catch (...) {
        result->failure = std::current_exception();
    }
    if (result->failure)
        result->rows = {};
}

} // namespace

QCoro::Task<QList<ExcelImportData>> ExcelImportService::readOffThread(QString path, QList<int> *rowNumbers,
                                                                       Reader reader)
{
    // A large file takes seconds to read; the window stays live meanwhile. The reads keep
    // no state, so a worker of the pool can do them.
    const auto outcome = std::make_shared<ReadOutcome>();
    co_await QtConcurrent::run(readGuarded, reader, path, rowNumbers != nullptr, outcome);
    if (rowNumbers)
        *rowNumbers = std::move(outcome->rows);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->firms);
}

std::shared_ptr<FirmRecordFeed> ExcelImportService::streamFirmsFromExcel(QString path)
{
    log(u"Starting import from Excel file: "_s + path);
    return readInto(std::move(path), &ExcelImportService::readWorkbook);
}

std::shared_ptr<FirmRecordFeed> ExcelImportService::streamFirmsFromCsv(QString path)
{
    log(u"Starting import from CSV file: "_s + path);
    return readInto(std::move(path), &ExcelImportService::readCsv);
}

std::shared_ptr<FirmRecordFeed> ExcelImportService::readInto(QString path, Reader reader)
{
    auto feed = std::make_shared<FirmRecordFeed>();
    QThreadPool::globalInstance()->start([feed, path = std::move(path), reader] {
        std::exception_ptr failure;
        try {
            reader(path, [&feed](ExcelImportData &&record, int row) { feed->add(std::move(record), row); });
        } catch (const FirmRecordFeed::Cancelled &) {
            // Nobody takes the rest of the records: the read ends without a word.
        } catch (const std::exception &error) {
            log(errorText(error));
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        feed->finish(std::move(failure));
    });
    return feed;
}

QList<ExcelImportData> ExcelImportService::readWorkbook(const QString &path, QList<int> *rowNumbers)
{
    return collected(&ExcelImportService::readWorkbook, path, rowNumbers);
}

QList<ExcelImportData> ExcelImportService::readCsv(const QString &path, QList<int> *rowNumbers)
{
    return collected(&ExcelImportService::readCsv, path, rowNumbers);
}

void ExcelImportService::readWorkbook(const QString &path, const RecordSink &sink)
{
    checkExists(path);
    log(u"File size: "_s + QString::number(QFileInfo(path).size()) + u" bytes"_s);
    XlsxReader reader(path);
    const QStringList sheets = reader.sheetNames();
    log(u"Sheets: "_s + sheets.join(u", "_s));
    if (sheets.isEmpty())
        throw AppError(u"В файле Excel нет листов"_s);

    ColumnMapping mapping;
    RowBuilder builder(mapping);
    qsizetype count = 0;
    const RecordSink counted = [&count, &sink](ExcelImportData &&record, int row) {
        ++count;
        sink(std::move(record), row);
    };
    bool headerDone = false;

    // The header is the sheet's first row; when the file leaves that row out, it is empty
    // and no column gets a field. Only mapped columns are read after it.
    const auto finishHeader = [&] {
        headerDone = true;
        log(mapping.describe());
        std::vector<bool> kept(mapping.width());
        for (size_t i = 0; i < kept.size(); ++i)
            kept[i] = mapping.at(i) != Field::None;
        reader.keepColumns(std::move(kept));
    };
    const XlsxReader::SheetSummary summary = reader.readSheet(0, [&](int row, std::vector<XlsxCell> &cells) {
        if (row == 1) {
            // Every header is reported, the empty ones between those with a text too.
            int next = 0;
            for (const XlsxCell &cell : cells) {
                for (; next < cell.column; ++next)
                    mapping.add(QString(), next, false);
                mapping.add(extractCellValue(cell).value_or(QString()), cell.column, false);
                next = cell.column + 1;
            }
            finishHeader();
            return;
        }
        if (!headerDone)
            finishHeader();
        builder.reset();
        for (XlsxCell &cell : cells) {
            const size_t column = size_t(cell.column);
            if (mapping.at(column) == Field::None)
                continue;
            if (auto text = extractCellValue(std::move(cell)))
                builder.setCell(column, std::move(*text));
        }
        builder.finish(row, counted);
    });
    // A sheet whose part is missing, without rows, or whose rows hold no value is empty.
    if (!summary.found || !summary.anyValue)
        throw AppError(u"Файл Excel пуст или повреждён"_s);
    log(u"First sheet \""_s + sheets.first() + u"\": "_s + QString::number(summary.lastRow) + u" rows, "_s
        + QString::number(summary.width) + u" columns"_s);
    log(u"Finished processing. Total firms to import: "_s + QString::number(count));
}

void ExcelImportService::readCsv(const QString &path, const RecordSink &sink)
{
    checkExists(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"Не удалось прочитать файл: "_s + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(u"Не удалось прочитать файл: "_s + file.errorString());
    log(u"File size: "_s + QString::number(bytes.size()) + u" bytes"_s);

    // Stateless, so that a file cut inside its last character is an error instead of
    // losing the character silently.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppError(u"Файл CSV не в кодировке UTF-8"_s);
    if (text.isEmpty())
        throw AppError(u"Файл CSV пуст"_s);

    const QList<QStringView> lines = QStringView(text).split(u'\n');
    // Excel in a Russian (or any decimal-comma) locale saves its "CSV" with semicolons: the
    // header line tells which one the file uses, by which splits it into more known headers.
    const auto knownHeaders = [&](QChar separator) {
        qsizetype known = 0;
        for (const QStringView header : lines.first().split(separator))
            known += lookupHeader(normaliseHeader(header)) != Field::None;
        return known;
    };
    const QChar separator = knownHeaders(u';') > knownHeaders(u',') ? u';' : u',';
    if (separator != u',')
        log(u"Header line separated by semicolons"_s);
    ColumnMapping mapping;
    const QList<QStringView> headers = lines.first().split(separator);
    for (qsizetype i = 0; i < headers.size(); ++i)
        mapping.add(headers[i], int(i), true);
    log(mapping.describe());

    RowBuilder builder(mapping);
    qsizetype count = 0;
    const RecordSink counted = [&count, &sink](ExcelImportData &&record, int row) {
        ++count;
        sink(std::move(record), row);
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int lineNumber = int(i + 1);
        const QStringView line = trimText(lines[i]);
        if (line.isEmpty()) {
            log(u"Skipping empty line "_s + QString::number(lineNumber));
            continue;
        }
        builder.reset();
        const QList<QStringView> pieces = line.split(separator);
        const qsizetype columns = std::min(pieces.size(), headers.size());
        for (qsizetype c = 0; c < columns; ++c)
            builder.setCell(size_t(c), pieces[c]);
        builder.finish(lineNumber, counted);
    }
    log(u"Finished processing CSV. Total firms to import: "_s + QString::number(count));
}

} // namespace quillora
