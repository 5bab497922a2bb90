#pragma once

#include "platform/app_error.h"

namespace quillora {

// A failure of the SMTP client's own: the server gave no greeting, refused a command or the
// login, the connection stayed unencrypted where encryption is required, or the message
// itself was found invalid. Everything else (name resolution, refused connection, TLS
// handshake, unreadable attachment, …) is a plain AppError.
class SmtpClientError : public AppError {
public:
    using AppError::AppError;

    // The one word that names this kind of failure in results and console lines.
    static QString kindName() { return QStringLiteral("SmtpError"); }
};

} // namespace quillora
