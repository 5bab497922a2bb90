#pragma once

#include <QString>

#include <optional>

namespace quillora {

// The connection record a send loop hands to EmailService for one message. Built anew from
// a stored SmtpServer for every message and never stored; the stored server's id, name,
// reply-to and creation time are deliberately not carried.
class SmtpServerModel {
public:
    SmtpServerModel() = default;
    SmtpServerModel(QString host, qint64 port, QString username, QString password,
                    std::optional<QString> encryption = std::nullopt,
                    std::optional<QString> fromEmail = std::nullopt,
                    std::optional<QString> fromName = std::nullopt);

    QString host;
    qint64 port = 0;
    QString username;
    QString password;
    // Compared without regard to case: "ssl", "none", anything else demands STARTTLS.
    std::optional<QString> encryption;
    std::optional<QString> fromEmail;
    std::optional<QString> fromName;
};

} // namespace quillora
