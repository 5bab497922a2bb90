#pragma once

#include "platform/app_error.h"
#include "services/mail/send_result.h"

namespace quillora {

// A failure of the SMTP client's own: the server gave no greeting, refused a command or the
// login, the connection stayed unencrypted where encryption is required, or the message
// itself was found invalid. Everything else (name resolution, refused connection, TLS
// handshake, unreadable attachment, …) is an SmtpTransportError or a plain AppError. Both
// carry what the failure means for the address and for the rest of the send.
class SmtpClientError : public AppError {
public:
    explicit SmtpClientError(const QString &message,
                             SendResult::Disposition disposition = SendResult::Disposition::Refused)
        : AppError(message), m_disposition(disposition)
    {
    }

    SendResult::Disposition disposition() const { return m_disposition; }

    // The one word that names this kind of failure in results and console lines.
    static QString kindName() { return QStringLiteral("SmtpError"); }

private:
    SendResult::Disposition m_disposition;
};

} // namespace quillora
