/*
 * Converts a stored SMTP account between a RecordMap and SmtpServer. The reader takes an integer
 * or decimal text for id and port and only text for the string fields, and turns every other kind
 * into absent, empty or 0 instead of throwing. toMap writes the eleven keys under the same
 * snake_case names fromMap reads.
 */
#include "models/smtp_server.h"

#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

std::optional<qint64> parseDecimal(const QString &text)
{
    bool ok = false;
    // toLongLong clears ok for text that is not a whole decimal number or does not fit in qint64,
    // and that becomes nullopt.
    const qint64 number = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<QString> textOrEmpty(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    // A value of another kind, such as a number, gives nullopt exactly like a missing key.
    return value && value->isString() ? std::optional<QString>(value->toString()) : std::nullopt;
}

std::optional<qint64> readId(const Value *value)
{
    // An id of 12 and an id of "12" both give 12; "x" gives nullopt.
    if (value && value->isInt())
        return value->toInt();
    if (value && value->isString())
        return parseDecimal(value->toString());
    return std::nullopt;
}

// The port is taken from the value's text form, and a real's text form always carries a
// fraction or an exponent, so 587.0 gives 0 like every other unreadable port.
qint64 readPort(const Value *value)
{
    if (value && value->isInt())
        return value->toInt();
    if (value && value->isString())
        return parseDecimal(value->toString()).value_or(0);
    return 0;
}

} // namespace

SmtpServer SmtpServer::fromMap(const RecordMap &map)
{
    SmtpServer server;
    server.id = readId(map.find(u"id"_s));
    // Required text fields fold absence into an empty string, while the optional ones below keep
    // nullopt.
    server.name = textOrEmpty(map, u"name"_s).value_or(QString());
    server.host = textOrEmpty(map, u"host"_s).value_or(QString());
    server.port = readPort(map.find(u"port"_s));
    server.username = textOrEmpty(map, u"username"_s).value_or(QString());
    server.password = textOrEmpty(map, u"password"_s).value_or(QString());
    server.encryption = textOrEmpty(map, u"encryption"_s);
    server.fromEmail = textOrEmpty(map, u"from_email"_s);
    server.fromName = textOrEmpty(map, u"from_name"_s);
    server.replyTo = textOrEmpty(map, u"reply_to"_s);
    server.createdAt = textOrEmpty(map, u"created_at"_s);
    return server;
}

RecordMap SmtpServer::toMap() const
{
    // The keys follow the field order and use the names fromMap looks up.
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"host"_s, host},
        {u"port"_s, port},
        {u"username"_s, username},
        {u"password"_s, password},
        {u"encryption"_s, encryption},
        {u"from_email"_s, fromEmail},
        {u"from_name"_s, fromName},
        {u"reply_to"_s, replyTo},
        {u"created_at"_s, createdAt},
    };
}

} // namespace quillora
