/*
 * Implements the typed reads of one record's map. Each read looks the key up once and returns the
 * value when its kind matches; anything else goes to fail, which throws RecordError.
 */
#include "models/record_fields.h"

#include "models/record_error.h"

using namespace Qt::StringLiterals;

namespace quillora {

QString RecordFields::requiredText(const QString &key) const
{
    const Value *value = m_map.find(key);
    // A missing key, an explicit null and any other kind all fail here, since none of them is
    // text.
    if (!value || !value->isString())
        fail(key, u"text"_s, value);
    return value->toString();
}

qint64 RecordFields::requiredInt(const QString &key) const
{
    const Value *value = m_map.find(key);
    if (!value || !value->isInt())
        fail(key, u"integer"_s, value);
    return value->toInt();
}

std::optional<QString> RecordFields::optionalText(const QString &key) const
{
    const Value *value = m_map.find(key);
    // Missing and null both give nullopt; only a present value of another kind throws.
    if (!value || value->isNull())
        return std::nullopt;
    if (!value->isString())
        fail(key, u"text or null"_s, value);
    return value->toString();
}

std::optional<qint64> RecordFields::optionalInt(const QString &key) const
{
    const Value *value = m_map.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    if (!value->isInt())
        fail(key, u"integer or null"_s, value);
    return value->toInt();
}

qint64 RecordFields::intOr(const QString &key, qint64 fallback) const
{
    // Goes through optionalInt, so a real or text still throws rather than taking the fallback.
    return optionalInt(key).value_or(fallback);
}

void RecordFields::fail(const QString &key, const QString &expected, const Value *found) const
{
    // A null pointer means the key was absent; otherwise only the type name is reported, never the
    // value.
    const QString got = found ? u"got "_s + Value::typeName(found->type()) : u"the key is missing"_s;
    throw RecordError(m_record % u": \""_s % key % u"\" must be "_s % expected % u", "_s % got);
}

} // namespace quillora
