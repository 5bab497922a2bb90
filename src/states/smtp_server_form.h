#pragma once

#include "models/smtp_server.h"

#include <QString>

#include <optional>

namespace quillora {

// The add/edit form of an SMTP server as the user typed it, and the rules that turn it into a
// record. Kept apart from the dialog so the rules can be checked without a window.
class SmtpServerForm {
public:
    QString name;
    QString host;
    QString port;
    QString username;
    QString password;
    QString fromEmail;
    QString fromName;
    QString encryption = QStringLiteral("TLS");

    // The fields of a stored server; a server without an encryption value gets "TLS".
    static SmtpServerForm fromServer(const SmtpServer &server);

    // Maps any stored or chosen value onto one of "SSL", "STARTTLS", "TLS" and "None".
    static QString normalizeEncryptionValue(const QString &value);

    // Throws AppError when the text is not a whole number from 1 to 65535: a port outside
    // that range can never be connected to, and saving it would only fail every send later.
    static qint64 parsePort(const QString &text);
    static QString portErrorText();

    // Name, host, port and sender address each hold at least one character (blanks count).
    bool hasRequiredFields() const;
    static QString requiredFieldsText();

    // The record to store. An edited server keeps its id, reply-to address and created time,
    // which the form does not show. Throws AppError on a bad port.
    SmtpServer toServer(const std::optional<SmtpServer> &editing) const;
};

} // namespace quillora
