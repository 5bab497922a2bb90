/*
 * Turns a Value into text: toDisplayText renders its content for messages, and typeName gives the
 * user-facing name of each Type, such as "real" for Double.
 */
#include "models/value.h"

#include "models/json_codec.h"

namespace quillora {

QString Value::toDisplayText() const
{
    switch (type()) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int:
        return QString::number(toInt());
    case Type::Double:
        // Seventeen significant digits let a double read back exactly, so 0.1 shows as
        // 0.10000000000000001.
        return QString::number(std::get<double>(m_data), 'g', 17);
    case Type::String:
        return toString();
    case Type::List:
    case Type::Map:
        return QString::fromUtf8(JsonCodec::write(*this));
    }
    // Reached only when type() yields no enumerator, as a valueless variant would; the result is
    // then empty text.
    return {};
}

QString Value::typeName(Type type)
{
    switch (type) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return QStringLiteral("boolean");
    case Type::Int:
        return QStringLiteral("integer");
    case Type::Double:
        return QStringLiteral("real");
    case Type::String:
        return QStringLiteral("text");
    case Type::List:
        return QStringLiteral("list");
    case Type::Map:
        return QStringLiteral("map");
    }
    return {};
}

} // namespace quillora
