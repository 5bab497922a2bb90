#include "models/json_codec.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>

namespace quillora {
namespace {

// Builds Values straight from the SAX events: no intermediate DOM, so a large file is
// decoded once.
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
public:
    bool Null() { return add(Value()); }
    bool Bool(bool b) { return add(Value(b)); }
    bool Int(int i) { return add(Value(qint64(i))); }
    bool Uint(unsigned u) { return add(Value(qint64(u))); }
    bool Int64(int64_t i) { return add(Value(qint64(i))); }
    bool Uint64(uint64_t u)
    {
        if (u > uint64_t(std::numeric_limits<qint64>::max()))
            return add(Value(double(u)));
        return add(Value(qint64(u)));
    }
    bool Double(double d) { return add(Value(d)); }
    bool String(const char *str, rapidjson::SizeType length, bool)
    {
        return add(Value(QString::fromUtf8(str, qsizetype(length))));
    }
    bool StartObject()
    {
        m_stack.emplace_back(RecordMap());
        return true;
    }
    bool Key(const char *str, rapidjson::SizeType length, bool)
    {
        m_keys.push_back(QString::fromUtf8(str, qsizetype(length)));
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return finish(); }
    bool StartArray()
    {
        m_stack.emplace_back(ValueList());
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return finish(); }

    Value takeResult() { return std::move(m_result); }

private:
    bool add(Value value)
    {
        if (m_stack.empty()) {
            m_result = std::move(value);
            return true;
        }
        Value &top = m_stack.back();
        if (top.isList()) {
            top.toList().push_back(std::move(value));
        } else {
            // RapidJSON reports duplicate keys as they come; the last one wins, as elsewhere.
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

    std::vector<Value> m_stack;
    std::vector<QString> m_keys;
    Value m_result;
};

using Utf16 = rapidjson::UTF16<char16_t>;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer, Utf16, rapidjson::UTF8<>>;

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
        const QString &text = value.toString();
        ok = writer.String(reinterpret_cast<const char16_t *>(text.utf16()),
                           rapidjson::SizeType(text.size()));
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
            if (!writer.Key(reinterpret_cast<const char16_t *>(key.utf16()),
                            rapidjson::SizeType(key.size())))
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

Value JsonCodec::parse(QByteArrayView json)
{
    rapidjson::MemoryStream stream(json.data(), size_t(json.size()));
    rapidjson::Reader reader;
    ValueBuilder builder;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, builder);
    if (result.IsError()) {
        throw JsonError(std::string("invalid JSON at offset ") + std::to_string(result.Offset())
                        + ": " + rapidjson::GetParseError_En(result.Code()));
    }
    return builder.takeResult();
}

QByteArray JsonCodec::write(const Value &value)
{
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeValue(writer, value);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

} // namespace quillora
