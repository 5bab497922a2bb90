#include "models/json_codec.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QFuture>
#include <QList>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <cstring>
#include <limits>

namespace quillora {
namespace {

// A number as the reader has checked it against JSON's grammar. Integers that fit stay
// integers; other integers and every real are read correctly rounded by from_chars, so a
// real reads back as the very value that was written. Empty when the magnitude is beyond
// the largest double: JSON can carry it, a real cannot. A real too small for the smallest
// double is its nearest one, a zero of its sign.
std::optional<Value> readNumber(std::string_view text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    const bool integral = text.find_first_of(".eE") == std::string_view::npos;
    if (integral) {
        qint64 integer = 0;
        const auto [at, error] = std::from_chars(begin, end, integer);
        if (error == std::errc() && at == end)
            return Value(integer);
    }
    double real = 0;
    const auto [at, error] = std::from_chars(begin, end, real);
    if (error == std::errc() && at == end)
        return Value(real);
    if (error != std::errc::result_out_of_range)
        return std::nullopt;

    // Out of range either way: tell an overflow from an underflow by the place of the first
    // significant digit. The exponent is capped well beyond any double's, so that a long
    // exponent cannot overflow the count.
    const bool negative = text.front() == '-';
    const size_t exponentAt = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(negative ? 1 : 0, exponentAt == std::string_view::npos
                                                                        ? std::string_view::npos
                                                                        : exponentAt - (negative ? 1 : 0));
    long long place = 0; // the power of ten of the first significant digit
    const size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        place = qint64(whole.size() - firstWhole) - 1;
    } else {
        const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
        const size_t firstFraction = fraction.find_first_not_of('0');
        if (firstFraction == std::string_view::npos)
            return Value(negative ? -0.0 : 0.0);
        place = -qint64(firstFraction) - 1;
    }
    if (exponentAt != std::string_view::npos) {
        std::string_view exponent = text.substr(exponentAt + 1);
        const bool exponentNegative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
            exponent.remove_prefix(1);
        long long value = 0;
        for (const char digit : exponent) {
            value = std::min(value * 10 + (digit - '0'), 1'000'000'000LL);
        }
        place += exponentNegative ? -value : value;
    }
    if (place < 0)
        return Value(negative ? -0.0 : 0.0);
    return std::nullopt;
}

// Builds Values straight from the SAX events: no intermediate DOM, so a large file is
// decoded once. Texts are decoded (and so checked to be UTF-8) as they come, and keys, which
// repeat in every record of a file, are shared instead of allocated again each time.
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
public:
    bool Null() { return add(Value()); }
    bool Bool(bool b) { return add(Value(b)); }
    // Every number arrives as its text (see kParseFlags) and is read here.
    bool RawNumber(const char *str, rapidjson::SizeType length, bool)
    {
        std::optional<Value> number = readNumber(std::string_view(str, length));
        if (!number) {
            m_numberTooLarge = true;
            return false;
        }
        return add(std::move(*number));
    }
    bool String(const char *str, rapidjson::SizeType length, bool)
    {
        QString text = m_decoder.decode(QByteArrayView(str, qsizetype(length)));
        if (m_decoder.hasError())
            return false;
        return add(Value(std::move(text)));
    }
    bool StartObject()
    {
        if (m_onItem && m_stack.empty()) {
            m_notAnArray = true;
            return false;
        }
        if (!roomForOneMore())
            return false;
        RecordMap map;
        map.reserve(16); // a record's worth of keys without regrowing
        m_stack.emplace_back(std::move(map));
        return true;
    }
    bool Key(const char *str, rapidjson::SizeType length, bool)
    {
        const QByteArrayView bytes(str, qsizetype(length));
        for (const auto &[known, key] : m_knownKeys) {
            if (known == bytes) {
                m_keys.push_back(key);
                return true;
            }
        }
        QString key = m_decoder.decode(bytes);
        if (m_decoder.hasError())
            return false;
        if (m_knownKeys.size() < 64)
            m_knownKeys.emplace_back(bytes.toByteArray(), key);
        m_keys.push_back(std::move(key));
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return finish(); }
    bool StartArray()
    {
        if (!roomForOneMore())
            return false;
        m_stack.emplace_back(ValueList());
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return finish(); }

    Value takeResult() { return std::move(m_result); }
    bool badText() const { return m_decoder.hasError(); }
    bool notAnArray() const { return m_notAnArray; }
    bool tooDeep() const { return m_tooDeep; }
    bool numberTooLarge() const { return m_numberTooLarge; }
    // Hands the items of the top-level array to onItem one by one instead of keeping them.
    void streamItems(std::function<void(Value &&)> onItem) { m_onItem = std::move(onItem); }
    // Ready to read the same text once more from its start: the items already handed over
    // are passed over, not handed over twice.
    void restart()
    {
        m_skipItems = m_itemsSeen;
        m_itemsSeen = 0;
        m_notAnArray = m_tooDeep = m_numberTooLarge = false;
        m_stack.clear();
        m_keys.clear();
        m_result = Value();
    }

private:
    // The reader and everything that walks a Value afterwards (its destructor, the writer)
    // recurse once per level: a hostile body of a few hundred kilobytes of "[" would run
    // any stack out, and no record of ours comes near this depth.
    bool roomForOneMore()
    {
        if (m_stack.size() < size_t(JsonCodec::kMaxDepth))
            return true;
        m_tooDeep = true;
        return false;
    }

    bool add(Value value)
    {
        if (m_stack.empty()) {
            if (m_onItem && !value.isList()) {
                m_notAnArray = true;
                return false;
            }
            m_result = std::move(value);
            return true;
        }
        Value &top = m_stack.back();
        if (m_onItem && m_stack.size() == 1) {
            if (m_itemsSeen++ >= m_skipItems)
                m_onItem(std::move(value));
            return true;
        }
        if (top.isList()) {
            top.toList().push_back(std::move(value));
        } else {
            // A key that comes twice keeps its first place and its last value.
            top.toMap().insert(m_keys.back(), std::move(value));
            m_keys.pop_back();
        }
        return true;
    }
    bool finish()
    {
        Value done = std::move(m_stack.back());
        m_stack.pop_back();
        return add(std::move(done));
    }

    std::function<void(Value &&)> m_onItem;
    qsizetype m_itemsSeen = 0;
    qsizetype m_skipItems = 0;
    bool m_notAnArray = false;
    bool m_tooDeep = false;
    bool m_numberTooLarge = false;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<std::pair<QByteArray, QString>> m_knownKeys;
    std::vector<Value> m_stack;
    std::vector<QString> m_keys;
    Value m_result;
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Qt's UTF-16 to UTF-8 conversion is vectorised, and a UTF-8 to UTF-8 writer lets RapidJSON
// copy unescaped runs with SIMD: several times faster than transcoding code point by code
// point inside the writer. (A lone surrogate, which no decoded file can hold, is written as
// U+FFFD by the conversion.)
bool writeText(JsonWriter &writer, const QString &text, bool asKey)
{
    const QByteArray utf8 = text.toUtf8();
    const auto length = rapidjson::SizeType(utf8.size());
    return asKey ? writer.Key(utf8.constData(), length) : writer.String(utf8.constData(), length);
}

void writeValue(JsonWriter &writer, const Value &value)
{
    bool ok = true;
    switch (value.type()) {
    case Value::Type::Null:
        ok = writer.Null();
        break;
    case Value::Type::Bool:
        ok = writer.Bool(value.toBool());
        break;
    case Value::Type::Int:
        ok = writer.Int64(value.toInt());
        break;
    case Value::Type::Double:
        if (!std::isfinite(value.toDouble()))
            throw JsonError("JSON cannot carry a real that is not finite");
        ok = writer.Double(value.toDouble());
        break;
    case Value::Type::String: {
        ok = writeText(writer, value.toString(), false);
        break;
    }
    case Value::Type::List:
        writer.StartArray();
        for (const Value &item : value.toList())
            writeValue(writer, item);
        ok = writer.EndArray();
        break;
    case Value::Type::Map:
        writer.StartObject();
        for (const auto &[key, item] : value.toMap()) {
            if (!writeText(writer, key, true))
                throw JsonError("JSON cannot carry a key that is not valid UTF-16");
            writeValue(writer, item);
        }
        ok = writer.EndObject();
        break;
    }
    if (!ok)
        throw JsonError("JSON cannot carry a text that is not valid UTF-16");
}

} // namespace

namespace {

// Numbers are handed over as text and read by readNumber: the reader's own fast path reads
// about one real in five back one or two units off in the last place, and its full-precision
// path misreads some reals (0e100, a long run of zeros) and crashes on others (a long
// mantissa with an exponent near the smallest doubles).
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag;

// Whether text is one number by JSON's grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool isJsonNumber(std::string_view text)
{
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

// RapidJSON 1.1.0 runs its own range checks even when numbers are handed over as text, and
// refuses numbers a double holds well: "0e309", "-0E+400", "0.000e312", or 309 integer digits
// brought back into range by the exponent. Each number that may meet those checks (a long
// integer part or a large positive exponent) is written again in place as the shortest text
// of the same real, padded with blanks, which the reader takes and readNumber reads back to
// the very same Value. A number past the largest double stays as it is and is refused.
// Returns whether anything was written.
bool rewriteNumbersTheReaderRefuses(char *data, size_t size)
{
    const auto numberChar = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    bool changed = false;
    for (size_t i = 0; i < size;) {
        const char c = data[i];
        if (c == '"') {
            for (++i; i < size && data[i] != '"'; ++i) {
                if (data[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < size && numberChar(data[i]))
            ++i;
        const std::string_view token(data + start, i - start);
        if (!isJsonNumber(token))
            continue;
        const size_t exponentAt = token.find_first_of("eE");
        const size_t wholeDigits = token.substr(0, std::min(token.find('.'), exponentAt)).size();
        bool farExponent = false;
        if (exponentAt != std::string_view::npos && token[exponentAt + 1] != '-') {
            int exponent = 0;
            for (const char digit : token.substr(exponentAt + 1)) {
                if (digit >= '0' && digit <= '9')
                    exponent = std::min(exponent * 10 + (digit - '0'), 100'000);
            }
            farExponent = exponent > 300;
        }
        if (wholeDigits < 300 && !farExponent)
            continue;
        const std::optional<Value> value = readNumber(token);
        if (!value || value->type() != Value::Type::Double)
            continue;
        char shortest[40];
        const auto written = std::to_chars(shortest, shortest + sizeof shortest, value->toDouble(), std::chars_format::scientific);
        if (written.ec != std::errc())
            continue;
        // The exponent's sign is dropped: RapidJSON counts "e+308" as well, but the text must
        // not grow, and "1e308" is one character shorter.
        std::string text(shortest, written.ptr);
        const size_t plus = text.find("e+");
        if (plus != std::string::npos)
            text.erase(plus + 1, 1);
        if (text.size() > token.size())
            continue;
        std::memcpy(data + start, text.data(), text.size());
        std::memset(data + start + text.size(), ' ', token.size() - text.size());
        changed = true;
    }
    return changed;
}

void parseWith(QByteArrayView json, ValueBuilder &builder, bool terminatedAlready = false)
{
    // RapidJSON's fast scanning needs a NUL-terminated buffer (a QByteArray copy is a memcpy,
    // cheap beside the parse). The reader takes a NUL for the end of the text, so a text
    // holding one fails where it stands, or, after a complete value, stops short of its
    // end: that is refused here instead of taken for the whole text.
    QByteArray copy = terminatedAlready ? QByteArray() : json.toByteArray();
    const auto parseText = [&](const char *text) {
        rapidjson::StringStream stream(text);
        rapidjson::Reader reader;
        rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, builder);
        if (!result.IsError() && stream.Tell() != size_t(json.size()))
            result.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
        return result;
    };
    rapidjson::ParseResult result = parseText(terminatedAlready ? (json.isEmpty() ? "" : json.data()) : copy.constData());
    // Rare enough to pay for a second reading of the whole text.
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) {
        if (terminatedAlready)
            copy = json.toByteArray();
        if (rewriteNumbersTheReaderRefuses(copy.data(), size_t(copy.size()))) {
            builder.restart();
            result = parseText(copy.constData());
        }
    }
    if (result.IsError()) {
        const std::string at = "invalid JSON at offset " + std::to_string(result.Offset()) + ": ";
        if (builder.badText())
            throw JsonError(at + "text is not valid UTF-8");
        if (builder.numberTooLarge() || result.Code() == rapidjson::kParseErrorNumberTooBig)
            throw JsonError(at + "a number too large for a real");
        if (builder.tooDeep())
            throw JsonError(at + "nested deeper than " + std::to_string(JsonCodec::kMaxDepth) + " levels");
        if (builder.notAnArray())
            throw JsonError("the JSON text is not an array");
        throw JsonError(at + rapidjson::GetParseError_En(result.Code()));
    }
}

} // namespace

Value JsonCodec::parse(QByteArrayView json)
{
    ValueBuilder builder;
    parseWith(json, builder);
    return builder.takeResult();
}

void JsonCodec::parseArray(const QByteArray &json, const std::function<void(Value &&)> &onItem)
{
    ValueBuilder builder;
    builder.streamItems(onItem);
    // A QByteArray of its own (not fromRawData) always ends in a NUL: no copy needed.
    parseWith(json, builder, true);
}

QByteArray JsonCodec::write(const Value &value)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeValue(writer, value);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

void JsonCodec::writeArray(QIODevice &device, qsizetype count, const std::function<Value(qsizetype)> &item)
{
    const auto put = [&device](const char *data, size_t size) {
        if (size > 0 && device.write(data, qint64(size)) != qint64(size))
            throw JsonError("could not write: " + device.errorString().toStdString());
    };
    // Slices of a long array are turned into text on the pool's threads, a window of them
    // at a time, and put out in order. Compact JSON writes an item the same wherever it
    // stands, so the text is the same as written in one pass. A slice holds about kSliceBytes
    // of text: its number of items follows the bytes per item seen so far, so a window stays
    // at a few megabytes whether the records hold a line or pages of text each. What a window
    // holds is what a write adds to the process, on top of the list it writes.
    constexpr qsizetype kSequential = 4096;
    constexpr double kSliceBytes = 1 << 19;
    constexpr qsizetype kMaxSliceItems = 4096;
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    if (count < kSequential || threads < 2) {
        rapidjson::StringBuffer buffer;
        JsonWriter writer(buffer);
        writer.StartArray();
        for (qsizetype i = 0; i < count; ++i) {
            writeValue(writer, item(i));
            // Chunks of about a megabyte keep the buffer in cache and the memory flat.
            if (buffer.GetSize() > (1u << 20)) {
                put(buffer.GetString(), buffer.GetSize());
                buffer.Clear();
            }
        }
        writer.EndArray();
        put(buffer.GetString(), buffer.GetSize());
        return;
    }

    struct Slice {
        std::string text;
        // Where the slice stopped: a slice whose items turn out far longer than the ones
        // before stops at kSliceCap, and the rest of it is written here, in order.
        qsizetype stoppedAt = 0;
        qsizetype end = 0;
        std::exception_ptr failure;
    };
    constexpr size_t kSliceCap = 4u << 20;
    const auto writeItems = [&item](rapidjson::StringBuffer &buffer, qsizetype begin, qsizetype end, size_t cap) {
        qsizetype i = begin;
        for (; i < end && buffer.GetSize() < cap; ++i) {
            if (i > 0)
                buffer.Put(',');
            JsonWriter writer(buffer);
            writeValue(writer, item(i));
        }
        return i;
    };
    const auto writeSlice = [&writeItems](qsizetype begin, qsizetype end) {
        Slice slice;
        slice.end = end;
        try {
            rapidjson::StringBuffer buffer;
            slice.stoppedAt = writeItems(buffer, begin, end, kSliceCap);
            slice.text.assign(buffer.GetString(), buffer.GetSize());
        } catch (...) {
            slice.failure = std::current_exception();
        }
        return slice;
    };
    put("[", 1);
    // The first window learns the size of an item from a few of them.
    qsizetype sliceItems = 16;
    for (qsizetype start = 0; start < count;) {
        double windowBytes = 0;
        QList<QFuture<Slice>> slices;
        qsizetype begin = start;
        for (int t = 0; t < threads && begin < count; ++t) {
            const qsizetype end = std::min(begin + sliceItems, count);
            slices.append(QtConcurrent::run(writeSlice, begin, end));
            begin = end;
        }
        // Every slice of the window is waited for before a failure leaves: they refer to item.
        for (QFuture<Slice> &slice : slices)
            slice.waitForFinished();
        for (QFuture<Slice> &slice : slices) {
            // Taken, not copied: the future would keep its own copy until the window ends.
            const Slice done = slice.takeResult();
            if (done.failure)
                std::rethrow_exception(done.failure);
            put(done.text.data(), done.text.size());
            windowBytes += double(done.text.size());
            for (qsizetype at = done.stoppedAt; at < done.end;) {
                rapidjson::StringBuffer rest;
                at = writeItems(rest, at, done.end, 1u << 20);
                put(rest.GetString(), rest.GetSize());
                windowBytes += double(rest.GetSize());
            }
        }
        const double bytesPerItem = std::max(1.0, windowBytes / double(begin - start));
        start = begin;
        sliceItems = std::clamp(qsizetype(kSliceBytes / bytesPerItem), qsizetype(1), kMaxSliceItems);
    }
    put("]", 1);
}

} // namespace quillora
