#pragma once

#include "services/mail/mime_message.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace quillora {

// One SMTP exchange over libcurl: connect, greeting, EHLO, STARTTLS as asked, login, one
// message, QUIT, close. Blocking: run it off the user-interface thread. The time-out bounds
// the connection attempt, every wait for the server and the whole call; once the server has
// answered the message, its answer to QUIT is awaited no more than a second. Only the reply to
// the end of the message decides whether it was taken; what every other reply, a lost
// connection or a silent server means for the address is one rule, stated with Step in the
// source. Nothing of what the client sends (AUTH carries the credentials) is ever recorded;
// the report and the failure texts are built from the server's reply lines only.
class SmtpTransport {
public:
    enum class Security {
        ImplicitTls,        // TLS from the first byte
        StartTlsRequired,   // plain, then STARTTLS or fail
        StartTlsIfOffered,  // plain, upgraded when the server offers STARTTLS
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    SmtpTransport(QString host, qint64 port, Security security, QString username, QString password,
                  std::chrono::milliseconds timeout = kDefaultTimeout);

    // Sends message (CR LF lines) from mailFrom to the one recipient and returns the
    // server's 2xx reply to the end of the message. Throws SmtpClientError for the client's own SMTP
    // failures and SmtpTransportError for every other failure, each with what it means for
    // the address. A message larger than the SIZE the server announces is not offered: the
    // call fails after EHLO with the server's limit in its text (Disposition::TooLarge).
    QString send(const QString &mailFrom, const QString &recipient, const MimeMessage &message) const;
    QString send(const QString &mailFrom, const QString &recipient, const QByteArray &message) const;

    // The CA bundle used to validate servers instead of the system store (tests only).
    static void setCaFileForTesting(const QString &path);

private:
    QString m_host;
    qint64 m_port;
    Security m_security;
    QString m_username;
    QString m_password;
    std::chrono::milliseconds m_timeout;
};

} // namespace quillora
