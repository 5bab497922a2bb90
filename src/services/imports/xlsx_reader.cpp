#include "services/imports/xlsx_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace quillora {

using namespace Qt::StringLiterals;

XlsxFormatError::XlsxFormatError()
    : AppError(u"Формат файла не поддерживается: импортируются только файлы .xlsx"_s)
{
}

namespace {

constexpr int kChunkBytes = 256 * 1024;
// A cell holds at most 32767 characters; a text far beyond that is damage, and refusing it
// keeps one cell from taking the memory of a whole sheet.
constexpr size_t kMaxTextBytes = 1 << 20;

[[noreturn]] void damaged(const QString &what) { throw AppError(u"Файл Excel повреждён: "_s + what); }
[[noreturn]] void tooLarge(const QString &what) { throw AppError(u"Файл Excel слишком велик для импорта: "_s + what); }

// A size as a person reads it: "349 КБ", "51.6 МБ", "1.29 ГБ".
QString sizeText(qint64 bytes)
{
    if (bytes < (qint64(1) << 20))
        return QString::number((bytes + 1023) >> 10) + u" КБ"_s;
    if (bytes < (qint64(1) << 30))
        return QString::number(double(bytes) / double(1 << 20), 'f', 1) + u" МБ"_s;
    return QString::number(double(bytes) / double(1 << 30), 'f', 2) + u" ГБ"_s;
}

// Element and attribute names without their namespace prefix: writers differ in the prefix
// they choose (none, "x:", "s:") for the same vocabulary.
std::string_view localName(const char *name)
{
    // One pass for the end and the last colon: the names are a few characters long, and
    // this runs twice for every element of a sheet.
    const char *local = name;
    const char *p = name;
    for (; *p; ++p) {
        if (*p == ':')
            local = p + 1;
    }
    return std::string_view(local, size_t(p - local));
}

// Whether an attribute's name, with or without a prefix, is name. Runs for every attribute
// of every cell, so it avoids measuring the name first.
bool isAttribute(const char *attribute, const char *name)
{
    const char *a = attribute;
    const char *n = name;
    while (*n && *a == *n) {
        ++a;
        ++n;
    }
    if (*n == '\0' && *a == '\0')
        return true;
    const char *colon = std::strchr(attribute, ':');
    return colon && std::strcmp(colon + 1, name) == 0;
}

const char *attribute(const char **atts, const char *name)
{
    for (int i = 0; atts[i]; i += 2) {
        if (isAttribute(atts[i], name))
            return atts[i + 1];
    }
    return nullptr;
}

std::optional<qint64> parseInteger(std::string_view text)
{
    qint64 value = 0;
    const auto *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || text.empty())
        return std::nullopt;
    return value;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Decoded straight into a string of its exact length: fromUtf8 reserves a character per byte,
// and Cyrillic takes two bytes a character, so half of every such text's memory would stay
// reserved for as long as the record lives. The XML parser hands out well-formed UTF-8 only,
// so the units are counted from the lead bytes and filled in one pass; anything else goes
// through Qt's decoder, which replaces what it cannot read.
QString fromUtf8Slow(const std::string &utf8)
{
    thread_local QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    thread_local std::vector<QChar> buffer;
    if (buffer.size() < utf8.size())
        buffer.resize(std::max(utf8.size(), size_t(4096)));
    const QChar *end = decoder.appendToBuffer(buffer.data(), QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    return QString(buffer.data(), qsizetype(end - buffer.data()));
}

QString fromUtf8Exact(const std::string &utf8)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    const size_t size = utf8.size();
    // Qt's decoder drops a byte-order mark at the start; it decides such texts.
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return fromUtf8Slow(utf8);
    qsizetype units = 0;
    for (size_t i = 0; i < size; ++i)
        units += qsizetype((bytes[i] & 0xC0) != 0x80) + qsizetype(bytes[i] >= 0xF0);
    QString text(units, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    char16_t *const stop = out + units;
    const auto follows = [&](size_t at) { return at < size && (bytes[at] & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        char32_t code;
        if (lead < 0x80) {
            code = lead;
            i += 1;
        } else if (lead >= 0xC2 && lead < 0xE0 && follows(i + 1)) {
            code = char32_t(lead & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
            i += 2;
        } else if (lead >= 0xE0 && lead < 0xF0 && follows(i + 1) && follows(i + 2)) {
            code = char32_t(lead & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
            if (code < 0x800 || (code >= 0xD800 && code < 0xE000))
                return fromUtf8Slow(utf8);
            i += 3;
        } else if (lead >= 0xF0 && lead < 0xF5 && follows(i + 1) && follows(i + 2) && follows(i + 3)) {
            code = char32_t(lead & 0x07) << 18 | char32_t(bytes[i + 1] & 0x3F) << 12
                   | char32_t(bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F);
            if (code < 0x10000 || code > 0x10FFFF)
                return fromUtf8Slow(utf8);
            i += 4;
        } else {
            return fromUtf8Slow(utf8);
        }
        if (out == stop)
            return fromUtf8Slow(utf8);
        if (code < 0x10000) {
            *out++ = char16_t(code);
        } else {
            if (stop - out < 2)
                return fromUtf8Slow(utf8);
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
        }
    }
    if (out != stop)
        return fromUtf8Slow(utf8);
    return text;
}

// Characters XML cannot carry are written as _xHHHH_ (one UTF-16 unit each); a literal
// "_x" followed by four hex digits and "_" is itself escaped as _x005F_.
QString decodeText(const std::string &utf8)
{
    QString text = fromUtf8Exact(utf8);
    if (utf8.find("_x") == std::string::npos)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            int code = 0;
            bool ok = true;
            for (int k = 2; k < 6 && ok; ++k) {
                const int digit = hexDigit(text[i + k]);
                ok = digit >= 0;
                code = code * 16 + digit;
            }
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 7;
                continue;
            }
        }
        out.append(text[i]);
        ++i;
    }
    return out;
}

// How a number format shows a number: as a number, or as a date, a time or both.
enum class NumberStyle { Number, Date, DateTime, Time };

NumberStyle styleOfBuiltInFormat(int id)
{
    if (id >= 14 && id <= 17)
        return NumberStyle::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberStyle::Time;
    if (id == 22)
        return NumberStyle::DateTime;
    return NumberStyle::Number;
}

// One pass over the code, however long: a styles part may give a format of megabytes, and
// a copy per character would make its few kilobytes cost seconds.
NumberStyle styleOfFormatCode(QStringView code)
{
    bool year = false, month = false, day = false, hour = false, second = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t raw = code[i].unicode();
        const QChar c(raw >= u'A' && raw <= u'Z' ? char16_t(raw + 32) : raw);
        if (c == u';')
            break; // the first section decides, as for a positive number
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            i = close < 0 ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // literal, padding or fill character
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            const QStringView inner = code.mid(i + 1, (close < 0 ? code.size() : close) - i - 1);
            // Elapsed time ([h], [mm], [ss]) is time; colours, locales and conditions are not.
            const QChar unit = inner.isEmpty() ? QChar() : inner.front().toLower();
            const bool elapsed = (unit == u'h' || unit == u'm' || unit == u's')
                                 && std::all_of(inner.begin(), inner.end(), [unit](QChar c) { return c.toLower() == unit; });
            if (elapsed) {
                if (unit == u'h')
                    hour = true;
                else if (unit == u's')
                    second = true;
                else
                    hour = true; // [mm] is elapsed minutes
            }
            i = close < 0 ? code.size() : close;
        } else if (c == u'a' && code.mid(i).startsWith(u"am/pm", Qt::CaseInsensitive)) {
            hour = true;
            i += 4;
        } else if (c == u'a' && code.mid(i).startsWith(u"a/p", Qt::CaseInsensitive)) {
            hour = true;
            i += 2;
        } else if (c == u'y' || c == u'e') {
            year = true;
        } else if (c == u'd') {
            day = true;
        } else if (c == u'm') {
            month = true;
        } else if (c == u'h') {
            hour = true;
        } else if (c == u's') {
            second = true;
        }
    }
    const bool time = hour || second;
    // "m" is minutes next to hours or seconds; the date needs a year or a day then.
    const bool date = year || day || (month && !time);
    if (date && time)
        return NumberStyle::DateTime;
    if (date)
        return NumberStyle::Date;
    if (time)
        return NumberStyle::Time;
    return NumberStyle::Number;
}

constexpr qint64 kMsecsPerDay = 86400000;
// 9999-12-31, the last day a workbook can show.
constexpr double kMaxSerial = 2958466.0;

// Fills a date kind from a serial day number. A serial carries no zone, so the wall-clock
// fields are computed directly, and the fraction is rounded to the millisecond because
// writers store 23:59:59.999 as a serial that reads back as 23:59:59.998999.
bool serialToCell(double serial, bool date1904, NumberStyle style, XlsxCell &cell)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= kMaxSerial)
        return false;
    const qint64 total = std::llround(serial * double(kMsecsPerDay));
    const qint64 days = total / kMsecsPerDay;
    const int msecs = int(total % kMsecsPerDay);
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)
        date = QDate(1899, 12, 31).addDays(days); // before the phantom 1900-02-29
    else
        date = QDate(1899, 12, 30).addDays(days);
    cell.date = date;
    switch (style) {
    case NumberStyle::Date:
        cell.kind = XlsxCell::Kind::Date;
        cell.msecsOfDay = 0;
        break;
    case NumberStyle::DateTime:
        cell.kind = XlsxCell::Kind::DateTime;
        cell.msecsOfDay = msecs;
        break;
    case NumberStyle::Time:
        cell.kind = XlsxCell::Kind::Time;
        cell.msecsOfDay = msecs;
        break;
    case NumberStyle::Number:
        return false;
    }
    return true;
}

// The "d" cell type holds ISO 8601 text: a date, a time, or both. Any zone suffix is
// dropped: the wall-clock value is what the sheet shows.
bool isoToCell(const QString &text, XlsxCell &cell)
{
    static const QRegularExpression pattern(
        u"^(?:(\\d{4})-(\\d{2})-(\\d{2}))?(?:T?(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?)?(?:Z|[+-]\\d{2}:?\\d{2})?$"_s);
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch() || text.trimmed().isEmpty())
        return false;
    const bool hasDate = match.capturedLength(1) > 0;
    const bool hasTime = match.capturedLength(4) > 0;
    if (!hasDate && !hasTime)
        return false;
    QDate date;
    if (hasDate) {
        date = QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (!date.isValid())
            return false;
    }
    qint64 msecs = 0;
    if (hasTime) {
        const int h = match.captured(4).toInt(), m = match.captured(5).toInt(), s = match.captured(6).toInt();
        if (h > 23 || m > 59 || s > 59)
            return false;
        const QString fraction = match.captured(7);
        const double part = fraction.isEmpty() ? 0.0 : QString(u"0."_s + fraction).toDouble();
        msecs = (qint64(h) * 3600 + m * 60 + s) * 1000 + std::llround(part * 1000.0);
        if (msecs >= kMsecsPerDay) {
            msecs -= kMsecsPerDay;
            if (hasDate)
                date = date.addDays(1);
        }
    }
    cell.date = date;
    cell.msecsOfDay = int(msecs);
    cell.kind = !hasTime ? XlsxCell::Kind::Date : (hasDate ? XlsxCell::Kind::DateTime : XlsxCell::Kind::Time);
    return true;
}

QString cellName(int row, int column)
{
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(char16_t(u'A' + (c - 1) % 26)));
    return letters + QString::number(row);
}

// The SAX callbacks of one part. Handlers must not throw through the C parser, so the
// first exception is kept and the parser stopped; the pump rethrows it.
class PartHandler {
public:
    virtual ~PartHandler() = default;
    virtual void start(std::string_view name, const char **atts) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(const char *data, int length) { (void)data, (void)length; }

    XML_Parser parser = nullptr;
    std::exception_ptr failure;
    // Set by the pump before the part is read: its name and its packed size in the file.
    QString part;
    qint64 packedBytes = 0;

    static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **atts)
    {
        auto *h = static_cast<PartHandler *>(self);
        try {
            // The parser keeps a record for every element still open, so nesting is what
            // one small element costs in memory; no part of a workbook nests anywhere near
            // this deep, and a cell of thousands of nested runs is damage.
            if (++h->m_depth > XlsxReader::kMaxDepth)
                damaged(h->part + u": элементы вложены глубже "_s + QString::number(XlsxReader::kMaxDepth)
                        + u" уровней (строка "_s + QString::number(XML_GetCurrentLineNumber(h->parser)) + u')');
            h->start(localName(name), atts);
        } catch (...) {
            h->stop();
        }
    }
    static void XMLCALL onEnd(void *self, const XML_Char *name)
    {
        auto *h = static_cast<PartHandler *>(self);
        try {
            --h->m_depth;
            h->end(localName(name));
        } catch (...) {
            h->stop();
        }
    }
    static void XMLCALL onText(void *self, const XML_Char *data, int length)
    {
        auto *h = static_cast<PartHandler *>(self);
        try {
            h->text(data, length);
        } catch (...) {
            h->stop();
        }
    }
    // Package parts never carry a document type; refusing one also rules out entity tricks.
    static void XMLCALL onDoctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *, int)
    {
        auto *h = static_cast<PartHandler *>(self);
        try {
            damaged(u"недопустимое объявление типа документа"_s);
        } catch (...) {
            h->stop();
        }
    }

private:
    void stop()
    {
        if (!failure)
            failure = std::current_exception();
        XML_StopParser(parser, XML_FALSE);
    }

    int m_depth = 0;
};

// What the XML parser of one part may allocate. Beside the open elements it keeps every
// distinct element and attribute name and the whole of a token still being read, so a few
// kilobytes of names that never repeat, or one endless tag, would otherwise cost it memory
// out of all proportion to the part. The parser allocates through these functions, which
// keep the count in a header before each block; malloc learns whose block it makes from the
// pump running on its thread.
struct ParserMemory {
    qint64 used = 0;
    bool exceeded = false;
};
thread_local ParserMemory *t_parserMemory = nullptr;

struct alignas(std::max_align_t) ParserBlock {
    ParserMemory *owner;
    size_t size;
};

void *parserMalloc(size_t size)
{
    ParserMemory *owner = t_parserMemory;
    if (owner && owner->used + qint64(size) > XlsxReader::kMaxParserBytes) {
        owner->exceeded = true;
        return nullptr;
    }
    auto *block = static_cast<ParserBlock *>(std::malloc(sizeof(ParserBlock) + size));
    if (!block)
        return nullptr;
    block->owner = owner;
    block->size = size;
    if (owner)
        owner->used += qint64(size);
    return block + 1;
}

void parserFree(void *pointer)
{
    if (!pointer)
        return;
    auto *block = static_cast<ParserBlock *>(pointer) - 1;
    if (block->owner)
        block->owner->used -= qint64(block->size);
    std::free(block);
}

void *parserRealloc(void *pointer, size_t size)
{
    if (!pointer)
        return parserMalloc(size);
    auto *block = static_cast<ParserBlock *>(pointer) - 1;
    ParserMemory *owner = block->owner;
    if (owner && owner->used - qint64(block->size) + qint64(size) > XlsxReader::kMaxParserBytes) {
        owner->exceeded = true;
        return nullptr;
    }
    auto *grown = static_cast<ParserBlock *>(std::realloc(block, sizeof(ParserBlock) + size));
    if (!grown)
        return nullptr;
    if (owner)
        owner->used += qint64(size) - qint64(grown->size);
    grown->size = size;
    return grown + 1;
}

struct ParserMemoryScope {
    explicit ParserMemoryScope(ParserMemory &memory) { t_parserMemory = &memory; }
    ~ParserMemoryScope() { t_parserMemory = nullptr; }
    ParserMemoryScope(const ParserMemoryScope &) = delete;
    ParserMemoryScope &operator=(const ParserMemoryScope &) = delete;
};

const XML_Memory_Handling_Suite kParserMemorySuite = {&parserMalloc, &parserRealloc, &parserFree};

struct ZipCloser {
    void operator()(zip_t *zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
struct ParserFree {
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};

// Names inside a package compare without regard to letter case.
std::optional<zip_uint64_t> locate(zip_t *zip, const QString &part)
{
    const zip_int64_t index = zip_name_locate(zip, part.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (index < 0)
        return std::nullopt;
    return zip_uint64_t(index);
}

// What a part takes in the file. archiveBytes is the size of the whole file, which bounds what
// a part can really hold packed; without a packed size to go by, only the budgets hold.
qint64 packedSize(const zip_stat_t &stat, qint64 archiveBytes)
{
    qint64 packed = archiveBytes > 0 ? archiveBytes : XlsxReader::kMaxPartBytes;
    if ((stat.valid & ZIP_STAT_COMP_SIZE) && qint64(stat.comp_size) >= 0)
        packed = std::min(packed, qint64(stat.comp_size));
    return packed;
}


// What the parts of one read share: the file's size, and the bytes unpacked so far by all
// of them, which the shared strings' thread adds to as well.
struct PackageRead {
    qint64 archiveBytes = 0;
    std::atomic<qint64> unpacked{0};
    // The bytes the parts read so far really took from the file, through every handle on
    // it: the sizes the archive's directory gives may lie.
    std::atomic<qint64> packed{0};
};

// Reads the part through handler; its packed size. The floor below which a part may unpack
// at any ratio is one for the whole read: a file of six parts would otherwise unpack six
// floors' worth of XML from a few hundred kilobytes.
qint64 pumpPart(zip_t *zip, zip_uint64_t index, const QString &part, PartHandler &handler, PackageRead &read)
{
    const qint64 archiveBytes = read.archiveBytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0)
        damaged(part + u": "_s + QString::fromUtf8(zip_strerror(zip)));
    const qint64 packed = packedSize(stat, archiveBytes);
    // others: what the other parts of the read have unpacked.
    const auto allowedBeside = [&](qint64 others) {
        return std::min(XlsxReader::kMaxPartBytes, std::max(XlsxReader::kExpansionFloorBytes - others,
                                                            XlsxReader::kMaxExpansion * std::min(packed, XlsxReader::kMaxPartBytes)));
    };
    qint64 allowed = allowedBeside(read.unpacked.load());
    const auto refuseAt = [&](qint64 unpacked, qint64 from) {
        if (allowed == XlsxReader::kMaxPartBytes)
            tooLarge(part + u" распаковывается больше чем в "_s + QString::number(XlsxReader::kMaxPartBytes >> 20) + u" МБ"_s);
        tooLarge(part + u" распаковывается больше чем в "_s + QString::number(XlsxReader::kMaxExpansion)
                 + u" раз сверх сжатого размера ("_s + sizeText(unpacked) + u" из "_s + sizeText(from) + u')');
    };
    const auto refuse = [&](qint64 unpacked) { refuseAt(unpacked, packed); };
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(allowed))
        refuse(qint64(stat.size));

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, index, 0));
    if (!file)
        damaged(part + u": "_s + QString::fromUtf8(zip_strerror(zip)));
    // Pumps do not nest: a part is read to its end before the next one on its thread starts.
    ParserMemory memory;
    const ParserMemoryScope scope(memory);
    const auto tooCostly = [&] {
        damaged(part + u": для чтения XML нужно больше "_s + QString::number(XlsxReader::kMaxParserBytes >> 20)
                + u" МБ (неповторяющиеся имена или незакрытый тег)"_s);
    };
    // No encoding forced: a part may be written in UTF-16, which its declaration says.
    // Declared after the memory it counts in, so that it is freed first.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate_MM(nullptr, &kParserMemorySuite, nullptr));
    if (!parser)
        throw std::bad_alloc();
    handler.parser = parser.get();
    handler.part = part;
    handler.packedBytes = packed;
    XML_SetUserData(parser.get(), &handler);
    XML_SetElementHandler(parser.get(), &PartHandler::onStart, &PartHandler::onEnd);
    XML_SetCharacterDataHandler(parser.get(), &PartHandler::onText);
    XML_SetStartDoctypeDeclHandler(parser.get(), &PartHandler::onDoctype);

    qint64 total = 0;
    for (;;) {
        void *buffer = XML_GetBuffer(parser.get(), kChunkBytes);
        if (!buffer) {
            if (memory.exceeded)
                tooCostly();
            throw std::bad_alloc();
        }
        const zip_int64_t got = zip_fread(file.get(), buffer, kChunkBytes);
        if (got < 0)
            damaged(part + u": "_s + QString::fromUtf8(zip_file_strerror(file.get())));
        // The sizes in the directory may lie; count what really comes out.
        total += got;
        const qint64 unpackedAll = read.unpacked.fetch_add(got) + got;
        allowed = allowedBeside(unpackedAll - total);
        if (total > allowed)
            refuse(total);
        // The packed size above is the directory's word; the read as a whole is judged by
        // what it has really taken from the file, so a part claiming more buys nothing.
        const qint64 packedAll = read.packed.load(std::memory_order_relaxed);
        if (unpackedAll > std::max(XlsxReader::kExpansionFloorBytes, XlsxReader::kMaxExpansion * packedAll))
            refuseAt(unpackedAll, packedAll);
        if (XML_ParseBuffer(parser.get(), int(got), got == 0) != XML_STATUS_OK) {
            if (handler.failure)
                std::rethrow_exception(handler.failure);
            if (memory.exceeded)
                tooCostly();
            damaged(u"ошибка XML в "_s + part + u", строка "_s
                    + QString::number(XML_GetCurrentLineNumber(parser.get())) + u": "_s
                    + QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser.get()))));
        }
        if (got == 0)
            break;
    }
    return packed;
}

// Relationship targets are relative to the folder of the part that owns them.
QString resolveTarget(const QString &ownerFolder, const QString &target)
{
    QStringList parts;
    if (!target.startsWith(u'/'))
        parts = ownerFolder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &piece : target.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".."_s) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (piece != u"."_s) {
            parts.append(piece);
        }
    }
    return parts.join(u'/');
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

QString relsPartOf(const QString &part)
{
    const QString folder = folderOf(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + u"_rels/"_s + file + u".rels"_s;
}

struct Relationship {
    QString type;
    QString target;
};

// Only the relationships the reader follows are kept: those of the ids asked for, and the
// first of each type asked for. A part may list hundreds of thousands of others, each of
// which would otherwise cost its three texts for the whole read.
class RelsHandler : public PartHandler {
public:
    QSet<QString> wantedIds;
    QList<QStringView> wantedTypes; // suffixes of the type
    QHash<QString, Relationship> byId;
    QString folder;

    RelsHandler(QList<QStringView> types, QSet<QString> ids = {}) : wantedIds(std::move(ids)), wantedTypes(std::move(types)) {}

    void start(std::string_view name, const char **atts) override
    {
        if (name != "Relationship")
            return;
        const char *id = attribute(atts, "Id");
        const char *target = attribute(atts, "Target");
        const char *type = attribute(atts, "Type");
        const char *mode = attribute(atts, "TargetMode");
        if (!id || !target || (mode && std::strcmp(mode, "External") == 0))
            return;
        const QString typeText = type ? QString::fromUtf8(type) : QString();
        for (const QStringView suffix : std::as_const(wantedTypes)) {
            if (typeText.endsWith(suffix) && !m_byType.contains(suffix.toString()))
                m_byType.insert(suffix.toString(), resolveTarget(folder, QString::fromUtf8(target)));
        }
        QString idText = QString::fromUtf8(id);
        if (wantedIds.contains(idText))
            byId.insert(std::move(idText), {typeText, resolveTarget(folder, QString::fromUtf8(target))});
    }
    void end(std::string_view) override {}

    std::optional<QString> targetOfType(QStringView suffix) const
    {
        const auto found = m_byType.constFind(suffix.toString());
        if (found == m_byType.constEnd())
            return std::nullopt;
        return *found;
    }

private:
    QHash<QString, QString> m_byType;
};

class WorkbookHandler : public PartHandler {
public:
    struct Sheet {
        QString name;
        QString relId;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
    bool sawWorkbook = false;

    void start(std::string_view name, const char **atts) override
    {
        if (name == "workbook") {
            sawWorkbook = true;
        } else if (name == "workbookPr") {
            const char *flag = attribute(atts, "date1904");
            date1904 = flag && (std::strcmp(flag, "1") == 0 || std::strcmp(flag, "true") == 0);
        } else if (name == "sheet") {
            // Each sheet's name is kept; a few kilobytes of repeated sheet entries would
            // otherwise cost hundreds of megabytes.
            if (sheets.size() >= size_t(XlsxReader::kMaxSheets))
                tooLarge(u"в книге больше "_s + QString::number(XlsxReader::kMaxSheets) + u" листов"_s);
            const char *sheetName = attribute(atts, "name");
            const char *id = attribute(atts, "id");
            sheets.push_back({sheetName ? QString::fromUtf8(sheetName) : QString(), id ? QString::fromUtf8(id) : QString()});
        }
    }
    void end(std::string_view) override {}
};

class StylesHandler : public PartHandler {
public:
    // Each code is judged once, as it is read: many cell formats may share one code.
    QHash<int, NumberStyle> customFormats;
    std::vector<int> cellFormatIds;
    int cellXfsDepth = 0;

    void start(std::string_view name, const char **atts) override
    {
        if (name == "numFmt") {
            const char *id = attribute(atts, "numFmtId");
            const char *code = attribute(atts, "formatCode");
            if (id && code) {
                if (const auto value = parseInteger(id))
                    customFormats.insert(int(*value), styleOfFormatCode(QString::fromUtf8(code)));
            }
        } else if (name == "cellXfs") {
            ++cellXfsDepth;
        } else if (name == "xf" && cellXfsDepth > 0) {
            // A format index is kept for each cell format, so their number is what the
            // part costs; workbooks hold at most about 64,000 of them.
            if (cellFormatIds.size() >= size_t(XlsxReader::kMaxCellFormats))
                damaged(part + u": больше "_s + QString::number(XlsxReader::kMaxCellFormats) + u" форматов ячеек"_s);
            const char *id = attribute(atts, "numFmtId");
            const auto value = id ? parseInteger(id) : std::optional<qint64>(0);
            cellFormatIds.push_back(value ? int(*value) : 0);
        }
    }
    void end(std::string_view name) override
    {
        if (name == "cellXfs")
            --cellXfsDepth;
    }
};

// Collects the text of <si> (shared) or <is> (inline) strings: the <t> of every run in
// order, without the phonetic guides (<rPh>) that East Asian workbooks add.
class RichTextCollector {
public:
    void reset()
    {
        m_text.clear();
        m_inT = false;
        m_phonetic = 0;
    }
    void start(std::string_view name)
    {
        if (name == "rPh")
            ++m_phonetic;
        else if (name == "t" && m_phonetic == 0)
            m_inT = true;
    }
    void end(std::string_view name)
    {
        if (name == "rPh")
            --m_phonetic;
        else if (name == "t")
            m_inT = false;
    }
    void text(const char *data, int length)
    {
        if (!m_inT)
            return;
        if (m_text.size() + size_t(length) > kMaxTextBytes)
            damaged(u"текст длиннее "_s + QString::number(kMaxTextBytes >> 10) + u" КБ"_s);
        m_text.append(data, size_t(length));
    }
    QString result() const { return decodeText(m_text); }

private:
    std::string m_text;
    bool m_inT = false;
    int m_phonetic = 0;
};

// The shared strings as the sheet sees them while they are still being read. Entries are
// written once, into blocks that never move, and published by a count, so that the sheet
// can be read on one thread while another reads the table: the sheet uses each entry as
// soon as it is there, and waits only when it has caught up with the table.
class SharedStringTable {
public:
    // Producer side: one thread appends, then finishes once, with the failure if the read failed.
    void append(QString text)
    {
        const auto [block, offset] = place(m_size);
        if (!m_blocks[block])
            m_blocks[block] = std::make_unique<QString[]>(size_t(blockSize(block)));
        m_blocks[block][size_t(offset)] = std::move(text);
        publish(++m_size);
    }
    qint64 size() const { return m_size; } // producer side only

    void finish(std::exception_ptr failure)
    {
        m_failure = std::move(failure);
        if (m_failure)
            m_failed.store(true, std::memory_order_release);
        publish(m_size | kFinished);
    }
    // Whether the read has already failed: the sheet need not be read to its end then.
    bool hasFailed() const { return m_failed.load(std::memory_order_acquire); }

    // Consumer side: the entry, once it is there; null when the table ended without it.
    const QString *wait(qint64 index) const
    {
        if (index < 0 || index >= XlsxReader::kMaxSharedStrings) {
            waitUntil(XlsxReader::kMaxSharedStrings);
            return nullptr;
        }
        const qint64 state = index < (m_published.load(std::memory_order_acquire) & kCount) ? 0 : waitUntil(index);
        if ((state & kFinished) && index >= (state & kCount))
            return nullptr;
        const auto [block, offset] = place(index);
        return &m_blocks[block][size_t(offset)];
    }
    // Waits for the end of the table; its number of entries.
    qint64 finalSize() const { return waitUntil(XlsxReader::kMaxSharedStrings) & kCount; }
    // Waits for the end of the table; throws what made its read fail, if anything did.
    void rethrowFailure() const
    {
        finalSize();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    static constexpr qint64 kFinished = qint64(1) << 40;
    static constexpr qint64 kCount = kFinished - 1;
    // Block b holds kFirstBlock << b entries, the last one cut at the cap.
    static constexpr qint64 kFirstBlock = 256;
    static constexpr int kBlocks = std::bit_width(quint64(XlsxReader::kMaxSharedStrings / kFirstBlock));
    // How far ahead of the entry it waits for the sheet is woken, so that a sheet that has
    // caught up does not wake for every single entry.
    static constexpr qint64 kRunway = 512;

    static qint64 blockStart(int block) { return kFirstBlock * ((qint64(1) << block) - 1); }
    static qint64 blockSize(int block)
    {
        return std::min(kFirstBlock << block, XlsxReader::kMaxSharedStrings - blockStart(block));
    }
    static std::pair<int, qint64> place(qint64 index)
    {
        const int block = int(std::bit_width(quint64(index / kFirstBlock + 1))) - 1;
        return {block, index - blockStart(block)};
    }

    void publish(qint64 state)
    {
        m_published.store(state, std::memory_order_seq_cst);
        const qint64 wanted = m_wanted.load(std::memory_order_seq_cst);
        if (wanted >= 0 && ((state & kFinished) || (state & kCount) > wanted)) {
            std::lock_guard lock(m_mutex);
            m_wake.notify_all();
        }
    }

    // Blocks until more than index entries are published or the table is finished; the state then.
    qint64 waitUntil(qint64 index) const
    {
        qint64 state = m_published.load(std::memory_order_acquire);
        if (state & kFinished || (state & kCount) > index)
            return state;
        std::unique_lock lock(m_mutex);
        const qint64 wanted = std::min(index + kRunway, XlsxReader::kMaxSharedStrings);
        m_wanted.store(wanted, std::memory_order_seq_cst);
        m_wake.wait(lock, [&] {
            state = m_published.load(std::memory_order_seq_cst);
            return (state & kFinished) || (state & kCount) > wanted;
        });
        m_wanted.store(-1, std::memory_order_relaxed);
        return state;
    }

    std::array<std::unique_ptr<QString[]>, kBlocks + 1> m_blocks;
    qint64 m_size = 0;
    std::exception_ptr m_failure;
    std::atomic<qint64> m_published{0};
    std::atomic<bool> m_failed{false};
    mutable std::atomic<qint64> m_wanted{-1};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
};

// What one entry of the table costs beside its characters: the slot, the string's header
// and the allocator's rounding.
constexpr qint64 kSharedStringCost = 48;

class SharedStringsHandler : public PartHandler {
public:
    explicit SharedStringsHandler(SharedStringTable &table) : m_table(table) {}

    void start(std::string_view name, const char **) override
    {
        if (name == "si") {
            inItem = true;
            collector.reset();
        } else if (inItem) {
            collector.start(name);
        }
    }
    void end(std::string_view name) override
    {
        if (name == "si") {
            inItem = false;
            if (m_table.size() >= XlsxReader::kMaxSharedStrings)
                tooLarge(u"больше "_s + QString::number(XlsxReader::kMaxSharedStrings) + u" общих строк"_s);
            QString text = collector.result();
            // Every entry is charged, an empty one too: "<si/>" is five bytes of XML that
            // unpack from almost nothing, and its slot costs ten times that.
            bytes += kSharedStringCost + text.size() * qint64(sizeof(char16_t));
            if (bytes > allowance()) {
                if (allowance() == XlsxReader::kMaxSharedStringsBytes)
                    tooLarge(u"общие строки занимают больше "_s
                             + QString::number(XlsxReader::kMaxSharedStringsBytes >> 20) + u" МБ"_s);
                tooLarge(u"общие строки занимают в памяти больше чем в "_s + QString::number(XlsxReader::kMaxExpansion)
                         + u" раз сверх сжатого размера (больше "_s + sizeText(bytes) + u" из "_s
                         + sizeText(packedBytes) + u", строк: "_s + QString::number(m_table.size() + 1) + u')');
            }
            m_table.append(std::move(text));
        } else if (inItem) {
            collector.end(name);
        }
    }
    void text(const char *data, int length) override
    {
        if (inItem)
            collector.text(data, length);
    }

private:
    qint64 allowance() const
    {
        return std::min(XlsxReader::kMaxSharedStringsBytes,
                        std::max(XlsxReader::kSharedStringsFloorBytes, XlsxReader::kMaxExpansion * packedBytes));
    }

    SharedStringTable &m_table;
    bool inItem = false;
    RichTextCollector collector;
    qint64 bytes = 0;
};

// Reads the table into table and finishes it, with the failure if the read fails.
void readSharedStrings(zip_t *zip, const QString &part, SharedStringTable &table, PackageRead &read)
{
    std::exception_ptr failure;
    try {
        if (const auto index = locate(zip, part)) {
            SharedStringsHandler handler(table);
            pumpPart(zip, *index, part, handler, read);
        }
        // A workbook without the part has no cells of type "s" either.
    } catch (...) {
        failure = std::current_exception();
    }
    table.finish(std::move(failure));
}

zip_t *openArchive(const QString &path, int &code, std::atomic<qint64> &taken);

} // namespace

class XlsxReader::Impl {
public:
    std::unique_ptr<zip_t, ZipCloser> zip;
    QString workbookPart;
    std::vector<WorkbookHandler::Sheet> sheets;
    QHash<QString, Relationship> workbookRels;
    bool date1904 = false;
    std::vector<NumberStyle> styles; // per cell format index
    std::optional<QString> sharedStringsPart;
    // Made on the first read of a sheet.
    std::unique_ptr<SharedStringTable> sharedStrings;
    std::thread sharedStringsReader;
    QString path;
    qint64 fileBytes = 0;
    PackageRead read; // outlives the shared strings' thread, which the destructor joins
    // Empty while every column is kept.
    std::optional<std::vector<bool>> keptColumns;

    // Below this the table is read before the sheet: a second thread would cost more than it saves.
    static constexpr zip_uint64_t kConcurrentTableBytes = 256 * 1024;

    ~Impl()
    {
        if (sharedStringsReader.joinable())
            sharedStringsReader.join();
    }

    void startSharedStrings()
    {
        if (sharedStrings)
            return;
        sharedStrings = std::make_unique<SharedStringTable>();
        if (!sharedStringsPart) {
            sharedStrings->finish({});
            return;
        }
        // A large table is read on a thread of its own while the sheet is read on this one.
        // It gets its own handle on the file: one archive handle must not be read from two
        // threads. Without a second handle it is read here first, as for a small table.
        zip_stat_t stat;
        zip_stat_init(&stat);
        const auto index = locate(zip.get(), *sharedStringsPart);
        if (index && zip_stat_index(zip.get(), *index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
            && stat.size >= kConcurrentTableBytes) {
            int code = 0;
            if (zip_t *second = openArchive(path, code, read.packed)) {
                try {
                    sharedStringsReader = std::thread(
                        [archive = std::unique_ptr<zip_t, ZipCloser>(second), part = *sharedStringsPart,
                         table = sharedStrings.get(), package = &read] {
                            readSharedStrings(archive.get(), part, *table, *package);
                        });
                    return;
                } catch (const std::system_error &) {
                    // No thread to be had: the second handle went with the thread's function.
                }
            }
        }
        readSharedStrings(zip.get(), *sharedStringsPart, *sharedStrings, read);
        sharedStrings->rethrowFailure();
    }

    // Waits for the table; a failure to read it comes before anything the sheet found, as
    // when the table was read first.
    void finishSharedStrings()
    {
        if (sharedStringsReader.joinable())
            sharedStringsReader.join();
        if (sharedStrings)
            sharedStrings->rethrowFailure();
    }
};

namespace {

class SheetHandler : public PartHandler {
public:
    SheetHandler(const SharedStringTable &strings, const std::vector<NumberStyle> &styles, bool date1904,
                 const std::optional<std::vector<bool>> &kept, const XlsxReader::RowHandler &handler,
                 const PackageRead &package)
        : m_strings(strings), m_styles(styles), m_date1904(date1904), m_kept(kept), m_handler(handler), m_package(package)
    {
    }

    XlsxReader::SheetSummary summary;

    void start(std::string_view name, const char **atts) override
    {
        if (m_inCell) {
            if (name == "v") {
                m_inValue = true;
            } else if (name == "is") {
                m_inInline = true;
                m_hasInline = true;
                if (!m_skip)
                    m_inline.reset();
            } else if (m_inInline && !m_skip) {
                m_inline.start(name);
            }
            return;
        }
        if (name == "c" && m_inRow) {
            startCell(atts);
        } else if (name == "row") {
            startRow(atts);
        }
    }

    void end(std::string_view name) override
    {
        if (m_inCell) {
            if (name == "c") {
                finishCell();
            } else if (name == "v") {
                m_inValue = false;
            } else if (name == "is") {
                m_inInline = false;
            } else if (m_inInline && !m_skip) {
                m_inline.end(name);
            }
            return;
        }
        if (name == "row" && m_inRow) {
            m_inRow = false;
            summary.lastRow = m_row;
            summary.width = std::max(summary.width, m_column + 1);
            m_handler(m_row, m_cells);
        }
    }

    void text(const char *data, int length) override
    {
        if (m_inValue) {
            if (m_value.size() + size_t(length) > kMaxTextBytes)
                damaged(u"ячейка "_s + cellName(m_row, m_column) + u" содержит значение длиннее "_s
                        + QString::number(kMaxTextBytes >> 10) + u" КБ"_s);
            m_value.append(data, size_t(length));
        } else if (m_inInline && !m_skip) {
            m_inline.text(data, length);
        }
    }

private:
    enum class CellType { Number, Shared, InlineString, FormulaString, Boolean, Error, Date, Unknown };

    CellType cellType(const char *type)
    {
        if (!type)
            return CellType::Number;
        static constexpr std::pair<std::string_view, CellType> kTypes[] = {
            {"s", CellType::Shared},          {"n", CellType::Number},     {"inlineStr", CellType::InlineString},
            {"str", CellType::FormulaString}, {"b", CellType::Boolean},    {"e", CellType::Error},
            {"d", CellType::Date},
        };
        const std::string_view name(type);
        for (const auto &[spelling, kind] : kTypes) {
            if (name == spelling)
                return kind;
        }
        m_unknownType = name;
        return CellType::Unknown;
    }

    void startRow(const char **atts)
    {
        if (m_strings.hasFailed())
            m_strings.rethrowFailure();
        int number = m_row + 1;
        if (const char *r = attribute(atts, "r")) {
            const auto value = parseInteger(r);
            if (!value || *value < 1 || *value > XlsxReader::kMaxRows)
                damaged(u"неверный номер строки \""_s + QString::fromUtf8(r) + u'"');
            number = int(*value);
        } else if (number > XlsxReader::kMaxRows) {
            // Rows without a number count on from the last one, and stop where numbered ones must.
            tooLarge(u"на листе больше "_s + QString::number(XlsxReader::kMaxRows) + u" строк"_s);
        }
        if (number <= m_row)
            damaged(u"строка "_s + QString::number(number) + u" стоит не по порядку"_s);
        m_row = number;
        m_inRow = true;
        m_cells.clear();
        m_column = -1;
    }

    void startCell(const char **atts)
    {
        // One pass over the cell's few attributes for the three that matter.
        const char *ref = nullptr;
        const char *type = nullptr;
        const char *styleIndex = nullptr;
        for (int i = 0; atts[i]; i += 2) {
            // The first of each counts, as when each is looked up on its own.
            const char **slot = isAttribute(atts[i], "r")   ? &ref
                                : isAttribute(atts[i], "t") ? &type
                                : isAttribute(atts[i], "s") ? &styleIndex
                                                            : nullptr;
            if (slot && !*slot)
                *slot = atts[i + 1];
        }
        int column = m_column + 1;
        if (ref) {
            column = 0;
            const char *p = ref;
            int letters = 0;
            for (; *p >= 'A' && *p <= 'Z'; ++p, ++letters)
                column = column * 26 + (*p - 'A' + 1);
            // Digits must follow and name this row; anything else is a broken reference.
            const auto rowPart = parseInteger(p);
            if (letters == 0 || letters > 3 || column > XlsxReader::kMaxColumns || !rowPart || *rowPart != m_row)
                damaged(u"неверная ссылка на ячейку \""_s + QString::fromUtf8(ref) + u"\" в строке "_s + QString::number(m_row));
            column -= 1;
        }
        if (column >= XlsxReader::kMaxColumns)
            damaged(u"слишком много ячеек в строке "_s + QString::number(m_row));
        if (column <= m_column)
            damaged(u"ячейка "_s + cellName(m_row, column) + u" стоит не по порядку"_s);
        m_column = column;
        m_skip = m_kept && (size_t(column) >= m_kept->size() || !(*m_kept)[size_t(column)]);

        m_type = cellType(type);
        m_style = 0;
        if (const char *s = styleIndex) {
            const auto value = parseInteger(s);
            if (!value || *value < 0 || (*value > 0 && *value >= qint64(m_styles.size())))
                damaged(u"ячейка "_s + cellName(m_row, column) + u" ссылается на стиль "_s + QString::fromUtf8(s)
                        + u", а стилей в книге "_s + QString::number(m_styles.size()));
            m_style = int(*value);
        }
        m_inCell = true;
        m_value.clear();
        m_hasInline = false;
    }

    void finishCell()
    {
        m_inCell = false;
        m_inValue = false;
        m_inInline = false;
        if (m_skip) {
            // The same rule as below for whether the cell holds a value, without decoding it.
            if (m_type == CellType::InlineString || m_type == CellType::FormulaString || m_type == CellType::Error
                || !m_value.empty())
                summary.anyValue = true;
            return;
        }
        XlsxCell cell;
        const auto where = [&]() -> QString { return u"ячейка "_s + cellName(m_row, m_column); };
        if (m_type == CellType::Shared) {
            if (m_value.empty())
                return;
            const auto index = parseInteger(m_value);
            const QString *text = index ? m_strings.wait(*index) : nullptr;
            if (!text) {
                m_strings.rethrowFailure();
                damaged(where() + u" ссылается на общую строку "_s + QString::fromStdString(m_value)
                        + u", а общих строк в книге "_s + QString::number(m_strings.finalSize()));
            }
            cell.kind = XlsxCell::Kind::Text;
            cell.text = *text;
        } else if (m_type == CellType::InlineString) {
            cell.kind = XlsxCell::Kind::Text;
            cell.text = m_hasInline ? m_inline.result() : decodeText(m_value);
        } else if (m_type == CellType::FormulaString) {
            cell.kind = XlsxCell::Kind::Text;
            cell.text = decodeText(m_value);
        } else if (m_type == CellType::Boolean) {
            if (m_value.empty())
                return;
            cell.kind = XlsxCell::Kind::Boolean;
            if (m_value == "1" || m_value == "true")
                cell.boolean = true;
            else if (m_value == "0" || m_value == "false")
                cell.boolean = false;
            else
                damaged(where() + u" содержит неверное логическое значение"_s);
        } else if (m_type == CellType::Error) {
            cell.kind = XlsxCell::Kind::Error;
            cell.text = QString::fromStdString(m_value);
        } else if (m_type == CellType::Date) {
            if (m_value.empty())
                return;
            if (!isoToCell(QString::fromStdString(m_value), cell))
                damaged(where() + u" содержит неверную дату"_s);
        } else if (m_type == CellType::Number) {
            if (m_value.empty())
                return;
            numberCell(cell, where);
        } else {
            damaged(where() + u" имеет неизвестный тип \""_s + QString::fromStdString(m_unknownType) + u'"');
        }
        summary.anyValue = true;
        if (cell.kind == XlsxCell::Kind::Text || cell.kind == XlsxCell::Kind::Error) {
            m_textChars += cell.text.size();
            // Judged by the bytes read so far, not by the sizes the directory gives the parts:
            // a directory that claims the whole file for the sheet buys nothing.
            if (m_textChars > XlsxReader::kTextFloorChars) {
                const qint64 readBytes = m_package.packed.load(std::memory_order_relaxed);
                if (m_textChars > XlsxReader::kMaxTextPerReadByte * readBytes)
                    tooLarge(u"в ячейках больше "_s + QString::number(XlsxReader::kMaxTextPerReadByte)
                             + u" символов текста на прочитанный байт (больше "_s + QString::number(m_textChars >> 20)
                             + u" млн символов из прочитанных "_s + sizeText(readBytes) + u", строка "_s
                             + QString::number(m_row) + u')');
            }
        }
        cell.column = m_column;
        m_cells.push_back(std::move(cell));
    }

    // The file format has a single number type, so an integer is told from a real by how
    // the writer spelled it: optional minus and digits only ("5", "-12") is an integer;
    // a point or an exponent ("5.0", "1E-3") makes it a real, and so does an integer too
    // large for 64 bits. Excel, openpyxl and xlsxwriter all write a whole real as "5", so
    // from them it arrives as an integer; a writer that spells "5.0" keeps it a real.
    template <typename Where>
    void numberCell(XlsxCell &cell, const Where &where)
    {
        std::string_view text(m_value);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        double real = 0;
        const char *begin = text.data();
        const char *end = begin + text.size();
        if (!text.empty() && *begin == '+')
            ++begin;
        const auto parsed = std::from_chars(begin, end, real);
        if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
            damaged(where() + u" содержит неверное число"_s);
        const NumberStyle style = m_styles.empty() ? NumberStyle::Number : m_styles[size_t(m_style)];
        if (style != NumberStyle::Number && serialToCell(real, m_date1904, style, cell))
            return;
        const bool integerSpelling = text.find_first_of(".eE") == std::string_view::npos;
        if (integerSpelling) {
            if (const auto integer = parseInteger(std::string_view(begin, size_t(end - begin)))) {
                cell.kind = XlsxCell::Kind::Integer;
                cell.integer = *integer;
                return;
            }
        }
        cell.kind = XlsxCell::Kind::Real;
        cell.real = real;
    }

    const SharedStringTable &m_strings;
    const std::vector<NumberStyle> &m_styles;
    bool m_date1904;
    const std::optional<std::vector<bool>> &m_kept;
    const XlsxReader::RowHandler &m_handler;
    const PackageRead &m_package;
    qint64 m_textChars = 0; // of the cells handed out so far
    bool m_skip = false;

    std::vector<XlsxCell> m_cells;
    int m_row = 0;
    int m_column = -1;
    bool m_inRow = false;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_hasInline = false;
    CellType m_type = CellType::Number;
    std::string m_unknownType; // the spelling of an Unknown type, for the error
    int m_style = 0;
    std::string m_value;
    RichTextCollector m_inline;
};

// The file as the archive reads it, counting what it takes once the directory is read. Read
// through QFile, which also opens every path Windows can spell.
struct CountingFile {
    QFile file;
    zip_error_t error;
    std::atomic<qint64> *taken = nullptr; // null while the directory is read
};

zip_int64_t countingFile(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *f = static_cast<CountingFile *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return f->file.seek(0) ? 0 : -1;
    case ZIP_SOURCE_READ: {
        const qint64 got = f->file.read(static_cast<char *>(data), qint64(std::min<zip_uint64_t>(length, 1u << 30)));
        if (got < 0) {
            zip_error_set(&f->error, ZIP_ER_READ, EIO);
            return -1;
        }
        if (f->taken)
            f->taken->fetch_add(got, std::memory_order_relaxed);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = static_cast<zip_stat_t *>(data);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(f->file.size());
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&f->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&f->error);
        delete f;
        return 0;
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t at = zip_source_seek_compute_offset(zip_uint64_t(f->file.pos()), zip_uint64_t(f->file.size()),
                                                              data, length, &f->error);
        if (at < 0)
            return -1;
        if (!f->file.seek(at)) {
            zip_error_set(&f->error, ZIP_ER_SEEK, EIO);
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return f->file.pos();
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// taken counts the bytes read from the file after its directory.
zip_t *openArchive(const QString &path, int &code, std::atomic<qint64> &taken)
{
    auto *file = new CountingFile;
    zip_error_init(&file->error);
    file->file.setFileName(path);
    if (!file->file.open(QIODevice::ReadOnly)) {
        code = file->file.error() == QFileDevice::OpenError && !QFileInfo::exists(path) ? ZIP_ER_NOENT : ZIP_ER_OPEN;
        zip_error_fini(&file->error);
        delete file;
        return nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_function_create(&countingFile, file, &error);
    if (!source) {
        code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        zip_error_fini(&file->error);
        delete file;
        return nullptr;
    }
    zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip)
        zip_source_free(source); // frees the file too
    else
        file->taken = &taken;
    code = zip ? 0 : zip_error_code_zip(&error);
    zip_error_fini(&error);
    return zip;
}

} // namespace

XlsxReader::XlsxReader(const QString &path) : m_impl(std::make_unique<Impl>())
{
    int code = 0;
    zip_t *zip = openArchive(path, code, m_impl->read.packed);
    if (!zip) {
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS)
            throw XlsxFormatError();
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw AppError(u"Не удалось открыть файл: "_s + reason);
    }
    m_impl->zip.reset(zip);
    m_impl->path = path;
    m_impl->fileBytes = QFileInfo(path).size();
    m_impl->read.archiveBytes = m_impl->fileBytes;

    // The package's root relationships name the workbook part; most writers use the usual
    // path, which is the fallback for packages that leave the relationship out.
    m_impl->workbookPart = u"xl/workbook.xml"_s;
    if (const auto rootRels = locate(zip, u"_rels/.rels"_s)) {
        RelsHandler rels({u"/officeDocument"});
        pumpPart(zip, *rootRels, u"_rels/.rels"_s, rels, m_impl->read);
        if (const auto target = rels.targetOfType(u"/officeDocument"))
            m_impl->workbookPart = *target;
    }
    const auto workbookIndex = locate(zip, m_impl->workbookPart);
    if (!workbookIndex)
        throw XlsxFormatError();
    WorkbookHandler workbook;
    pumpPart(zip, *workbookIndex, m_impl->workbookPart, workbook, m_impl->read);
    if (!workbook.sawWorkbook)
        throw XlsxFormatError();
    m_impl->sheets = std::move(workbook.sheets);
    m_impl->date1904 = workbook.date1904;

    const QString folder = folderOf(m_impl->workbookPart);
    const QString relsPart = relsPartOf(m_impl->workbookPart);
    QSet<QString> sheetIds;
    for (const auto &sheet : m_impl->sheets)
        sheetIds.insert(sheet.relId);
    RelsHandler rels({u"/sharedStrings", u"/styles"}, std::move(sheetIds));
    rels.folder = folder;
    if (const auto relsIndex = locate(zip, relsPart))
        pumpPart(zip, *relsIndex, relsPart, rels, m_impl->read);
    m_impl->workbookRels = rels.byId;
    m_impl->sharedStringsPart = rels.targetOfType(u"/sharedStrings");
    if (!m_impl->sharedStringsPart && locate(zip, resolveTarget(folder, u"sharedStrings.xml"_s)))
        m_impl->sharedStringsPart = resolveTarget(folder, u"sharedStrings.xml"_s);

    std::optional<QString> stylesPart = rels.targetOfType(u"/styles");
    if (!stylesPart)
        stylesPart = resolveTarget(folder, u"styles.xml"_s);
    if (const auto stylesIndex = locate(zip, *stylesPart)) {
        StylesHandler styles;
        pumpPart(zip, *stylesIndex, *stylesPart, styles, m_impl->read);
        m_impl->styles.reserve(styles.cellFormatIds.size());
        for (const int id : styles.cellFormatIds) {
            const auto custom = styles.customFormats.constFind(id);
            m_impl->styles.push_back(custom != styles.customFormats.constEnd() ? *custom : styleOfBuiltInFormat(id));
        }
    }
}

XlsxReader::~XlsxReader() = default;

QStringList XlsxReader::sheetNames() const
{
    QStringList names;
    for (const auto &sheet : m_impl->sheets)
        names.append(sheet.name);
    return names;
}

bool XlsxReader::usesDate1904() const { return m_impl->date1904; }

XlsxReader::SheetSummary XlsxReader::readSheet(int index, const RowHandler &handler)
{
    if (index < 0 || size_t(index) >= m_impl->sheets.size())
        damaged(u"нет листа номер "_s + QString::number(index + 1));
    const auto &sheet = m_impl->sheets[size_t(index)];
    const auto rel = m_impl->workbookRels.constFind(sheet.relId);
    if (rel == m_impl->workbookRels.constEnd())
        return {};
    const auto partIndex = locate(m_impl->zip.get(), rel->target);
    if (!partIndex)
        return {};
    m_impl->startSharedStrings();
    m_impl->keptColumns.reset();
    SheetHandler sheetHandler(*m_impl->sharedStrings, m_impl->styles, m_impl->date1904, m_impl->keptColumns, handler,
                              m_impl->read);
    try {
        pumpPart(m_impl->zip.get(), *partIndex, rel->target, sheetHandler, m_impl->read);
    } catch (...) {
        m_impl->finishSharedStrings();
        throw;
    }
    m_impl->finishSharedStrings();
    sheetHandler.summary.found = true;
    return sheetHandler.summary;
}

void XlsxReader::keepColumns(std::vector<bool> wanted) { m_impl->keptColumns = std::move(wanted); }

} // namespace quillora
