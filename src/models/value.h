#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace quillora {

class Value;
using ValueList = std::vector<Value>;

// A JSON-like value that tells an integer from a real (5 from 5.0) and null from absent.
class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : m_data(value) {}
    Value(int value) : m_data(qint64(value)) {}
    Value(qint64 value) : m_data(value) {}
    Value(double value) : m_data(value) {}
    Value(const QString &value) : m_data(value) {}
    Value(QString &&value) : m_data(std::move(value)) {}
    Value(const char *) = delete; // text must be built explicitly (QStringLiteral, u""_s)
    Value(ValueList value) : m_data(std::move(value)) {}
    Value(RecordMap value) : m_data(std::move(value)) {}

    // Optional fields: an empty optional is written as null.
    template <typename T>
    Value(const std::optional<T> &value)
    {
        if (value)
            *this = Value(*value);
    }

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Accessors expect the matching type; call the is…() check first.
    bool toBool() const { return std::get<bool>(m_data); }
    qint64 toInt() const { return std::get<qint64>(m_data); }
    double toDouble() const { return isInt() ? double(toInt()) : std::get<double>(m_data); }
    const QString &toString() const { return std::get<QString>(m_data); }
    const ValueList &toList() const { return std::get<ValueList>(m_data); }
    ValueList &toList() { return std::get<ValueList>(m_data); }
    const RecordMap &toMap() const { return std::get<RecordMap>(m_data); }
    RecordMap &toMap() { return std::get<RecordMap>(m_data); }

    // A short text form for messages and lenient readers: texts as they are, numbers in
    // their shortest decimal form, true/false, "null"; lists and maps as compact JSON.
    QString toDisplayText() const;
    static QString typeName(Type type);

    bool operator==(const Value &other) const { return m_data == other.m_data; }

private:
    std::variant<std::monostate, bool, qint64, double, QString, ValueList, RecordMap> m_data;
};

} // namespace quillora
