#pragma once

#include "platform/app_error.h"
#include "services/mail/send_result.h"

namespace quillora {

// A failure below the SMTP dialogue (name resolution, refused connection, TLS handshake, a
// time-out, a connection lost), with what it means for the address.
class SmtpTransportError : public AppError {
public:
    SmtpTransportError(const QString &message, SendResult::Disposition disposition)
        : AppError(message), m_disposition(disposition)
    {
    }

    SendResult::Disposition disposition() const { return m_disposition; }

private:
    SendResult::Disposition m_disposition;
};

} // namespace quillora
