/*
 * Converts between a stored SMTP server and the strings of its edit form. fromServer fills the
 * form, turning the port into text and missing optional values into empty text. toServer goes
 * back, parsing the port with parsePort and normalising the encryption, so a bad port throws and
 * no record is returned.
 */
#include "states/smtp_server_form.h"

#include "platform/app_error.h"

using namespace Qt::StringLiterals;

namespace quillora {

SmtpServerForm SmtpServerForm::fromServer(const SmtpServer &server)
{
    SmtpServerForm form;
    form.name = server.name;
    form.host = server.host;
    form.port = QString::number(server.port);
    form.username = server.username;
    form.password = server.password;
    form.fromEmail = server.fromEmail.value_or(QString());
    form.fromName = server.fromName.value_or(QString());
    // A stored "ssl" comes back as "SSL", and an unrecognised value becomes "TLS".
    form.encryption = server.encryption ? normalizeEncryptionValue(*server.encryption) : u"TLS"_s;
    return form;
}

QString SmtpServerForm::normalizeEncryptionValue(const QString &value)
{
    const QString lower = value.toLower();
    if (lower == "ssl"_L1)
        return u"SSL"_s;
    if (lower == "starttls"_L1)
        return u"STARTTLS"_s;
    if (lower == "tls"_L1)
        return u"TLS"_s;
    // Empty text counts as no encryption, while unknown text such as "ssl3" falls through to TLS.
    if (lower == "none"_L1 || lower.isEmpty())
        return u"None"_s;
    return u"TLS"_s;
}

QString SmtpServerForm::portErrorText()
{
    return u"порт должен быть целым числом от 1 до 65535"_s;
}

qint64 SmtpServerForm::parsePort(const QString &text)
{
    bool ok = false;
    // Blanks around the number are dropped and base 10 is required: " 587 " gives 587, "0" and
    // "70000" fail the range, and "25a" fails the parse.
    const qint64 port = text.trimmed().toLongLong(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        throw AppError(portErrorText());
    return port;
}

bool SmtpServerForm::hasRequiredFields() const
{
    return !name.isEmpty() && !host.isEmpty() && !port.isEmpty() && !fromEmail.isEmpty();
}

QString SmtpServerForm::requiredFieldsText()
{
    return u"Заполните обязательные поля"_s;
}

SmtpServer SmtpServerForm::toServer(const std::optional<SmtpServer> &editing) const
{
    SmtpServer server;
    if (editing) {
        server.id = editing->id;
        server.replyTo = editing->replyTo;
        server.createdAt = editing->createdAt;
    }
    server.name = name;
    server.host = host;
    server.port = parsePort(port);
    // Empty fields are stored as empty text, not as absent values.
    server.username = username.isNull() ? u""_s : username;
    server.password = password.isNull() ? u""_s : password;
    server.encryption = normalizeEncryptionValue(encryption);
    server.fromEmail = fromEmail;
    server.fromName = fromName.isNull() ? u""_s : fromName;
    return server;
}

} // namespace quillora
