/*
 * Sends one HTML message to one recipient and turns every outcome into a SendResult rather than an
 * exception. First, on the calling thread, it resolves the security mode and sender and logs them.
 * It then runs building and the SMTP exchange in transfer on a pool thread, which reports back
 * through a plain Outcome. Finally it maps that Outcome's kind and report text to a success flag
 * and message. Attachments can be prepared once on the pool by prepareAttachments and shared
 * across calls. Otherwise they are read again on every call. A process-wide optional override
 * replaces the default time-out for every later call.
 */
#include "services/mail/email_service.h"

#include "models/value.h"
#include "platform/console.h"
#include "services/mail/mime_message_builder.h"
#include "services/mail/smtp_client_error.h"
#include "services/mail/smtp_transport_error.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Carries transfer's result across the future. kind picks the log line and message prefix that
// send uses, and text is either the server's report or the failure's text.
struct Outcome {
    enum class Kind { Sent, ClientFailure, OtherFailure };
    Kind kind = Kind::OtherFailure;
    QString text;
    SendResult::Disposition disposition = SendResult::Disposition::Refused;
};

// Function-local static shared by every call in the process. It is written by setTimeoutForTesting
// and read by defaultTimeout.
std::optional<std::chrono::milliseconds> &timeoutOverride()
{
    static std::optional<std::chrono::milliseconds> timeout;
    return timeout;
}

// Expects text already lowercased by the caller. "ssl" gives implicit TLS and "none" gives
// STARTTLS only when offered. Anything else, including no value or an unknown word, requires
// STARTTLS.
SmtpTransport::Security securityFor(const std::optional<QString> &enc)
{
    if (enc == u"ssl"_s)
        return SmtpTransport::Security::ImplicitTls;
    if (enc == u"none"_s)
        return SmtpTransport::Security::StartTlsIfOffered;
    return SmtpTransport::Security::StartTlsRequired;
}

// Used only for the log. For example, "Ann" prints as "Ann" in quotes, and no value prints as
// null.
QString quotedOrNull(const std::optional<QString> &text)
{
    return text ? u"\""_s + *text + u"\""_s : u"null"_s;
}

// Runs on a pool thread: reading attachments and the whole SMTP exchange block.
Outcome transfer(const QString &htmlContent, const SmtpServerModel &server, SmtpTransport::Security security,
                 const QString &subject, const QString &recipient,
                 const std::shared_ptr<const PreparedAttachments> &prepared, const QList<EmailAttachment> &attachments,
                 const QString &fromAddress, const QString &fromName, std::chrono::milliseconds timeout)
{
    using Disposition = SendResult::Disposition;
    // Every failure becomes an Outcome here because only QException can cross the future. The
    // catch order decides the kind: client errors, then transport errors, then any other
    // exception, the last two with Refused.
    try {
        // Blanks around an address pasted from a list are no part of it.
        const QString to = recipient.trimmed();
        MimeMessageBuilder builder;
        builder.setFrom(fromAddress, fromName);
        builder.setTo(to);
        builder.setSubject(subject);
        builder.setHtmlBody(htmlContent);
        // A shared prepared set wins over the raw list. Without one, the raw files are read and
        // encoded on this thread for this one message, and an empty list adds no attachments.
        if (prepared)
            builder.setAttachments(prepared);
        else if (!attachments.isEmpty())
            builder.setAttachments(PreparedAttachments::prepare(attachments));
        const MimeMessage message = builder.buildMessage();
        // Each call opens its own connection with the given time-out. The trimmed address is both
        // the header recipient and the envelope recipient.
        const SmtpTransport transport(server.host, server.port, security, server.username, server.password, timeout);
        return {Outcome::Kind::Sent, transport.send(fromAddress, to, message), Disposition::Delivered};
    } catch (const SmtpClientError &error) {
        return {Outcome::Kind::ClientFailure, error.message(), error.disposition()};
    } catch (const SmtpTransportError &error) {
        return {Outcome::Kind::OtherFailure, error.message(), error.disposition()};
    } catch (const std::exception &error) {
        return {Outcome::Kind::OtherFailure, errorText(error), Disposition::Refused};
    } catch (...) {
        return {Outcome::Kind::OtherFailure, u"unexpected failure"_s, Disposition::Refused};
    }
}

// Only QException crosses a pool thread's future: a failure comes back as its text.
struct Prepared {
    std::shared_ptr<const PreparedAttachments> attachments;
    QString failure;
};

// A null pointer together with the failure text stands in for the exception that cannot cross the
// future.
Prepared prepareOnPool(const QList<EmailAttachment> &attachments)
{
    try {
        return {PreparedAttachments::prepare(attachments), {}};
    } catch (const std::exception &error) {
        return {nullptr, errorText(error)};
    }
}

// A case-insensitive substring test on the server text. For example, "550 Message REJECTED"
// matches.
bool soundsLikeSpam(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(u"spam"_s) || lower.contains(u"rejected"_s);
}

SendResult resultOf(bool success, QString message, QString from, SendResult::Disposition disposition)
{
    SendResult result;
    result.success = success;
    result.message = std::move(message);
    result.from = std::move(from);
    result.disposition = disposition;
    return result;
}

} // namespace

void EmailService::setTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout)
{
    timeoutOverride() = timeout;
}

// The override, when set, wins over the transport's default.
std::chrono::milliseconds EmailService::defaultTimeout()
{
    return timeoutOverride().value_or(SmtpTransport::kDefaultTimeout);
}

// Passes no prepared set, so any attachments are read on the pool thread during this one call.
QCoro::Task<RecordMap> EmailService::sendEmail(QString htmlContent, SmtpServerModel server, QString subject,
                                               QString recipient, QList<EmailAttachment> attachments,
                                               std::optional<std::chrono::milliseconds> timeout)
{
    const SendResult result = co_await send(std::move(htmlContent), std::move(server), std::move(subject),
                                            std::move(recipient), std::move(attachments), nullptr, timeout);
    co_return result.toMap();
}

QCoro::Task<SendResult> EmailService::send(QString htmlContent, SmtpServerModel server, QString subject,
                                           QString recipient, std::shared_ptr<const PreparedAttachments> attachments,
                                           std::optional<std::chrono::milliseconds> timeout)
{
    // The public overload has no raw list; only the shared prepared set travels on.
    return send(std::move(htmlContent), std::move(server), std::move(subject), std::move(recipient), {},
                std::move(attachments), timeout);
}

QCoro::Task<SendResult> EmailService::send(QString htmlContent, SmtpServerModel server, QString subject,
                                           QString recipient, QList<EmailAttachment> attachments,
                                           std::shared_ptr<const PreparedAttachments> prepared,
                                           std::optional<std::chrono::milliseconds> timeout)
{
    using Disposition = SendResult::Disposition;
    // Declared outside the try so the catch can still report whatever sender was resolved before
    // the failure, which is empty if none was.
    QString fromAddress;
    try {
        std::optional<QString> enc;
        // Lowercasing lets "SSL" or "None" choose the same mode, while an absent setting stays
        // empty and ends up requiring STARTTLS.
        if (server.encryption)
            enc = server.encryption->toLower();
        const SmtpTransport::Security security = securityFor(enc);

        // A missing or blank fromEmail falls back to the trimmed username. For example, fromEmail
        // "  " with username "bob@x" sends as "bob@x".
        fromAddress = server.fromEmail ? server.fromEmail->trimmed() : QString();
        if (fromAddress.isEmpty())
            fromAddress = server.username.trimmed();
        std::optional<QString> fromName;
        // A name of only blanks counts as none, and it reaches transfer as an empty string, which
        // the builder treats as no display name.
        if (server.fromName && !server.fromName->trimmed().isEmpty())
            fromName = server.fromName->trimmed();

        Console::print(u"SMTP from resolve: from=\""_s + fromAddress + u"\", name="_s + quotedOrNull(fromName)
                       + u", enc="_s + (enc ? *enc : u"null"_s)
                       + u", ssl="_s + (enc == u"ssl"_s ? u"true"_s : u"false"_s));
        Console::print(u"Отправка письма на "_s + recipient + u" через "_s + server.host + u":"_s
                       + QString::number(server.port) + u"..."_s);

        // The time-out is resolved here on the calling thread, so a later override change does not
        // affect a send already in flight. The coroutine resumes only after the pool task returns.
        const Outcome outcome = co_await QtConcurrent::run(transfer, htmlContent, server, security, subject,
                                                           recipient, prepared, attachments, fromAddress,
                                                           fromName.value_or(QString()), timeout.value_or(defaultTimeout()));
        // Spam words in the server text change only the wording: a sent message stays a success
        // and a client failure stays a failure. An unknown kind falls through to the Unknown error
        // result below.
        switch (outcome.kind) {
        case Outcome::Kind::Sent:
            Console::print(u"Письмо отправлено. Отчет: "_s + outcome.text);
            if (soundsLikeSpam(outcome.text))
                co_return resultOf(true, u"Message sent, but might be considered spam. Report: "_s + outcome.text,
                                   fromAddress, outcome.disposition);
            co_return resultOf(true, u"Message sent successfully: "_s + outcome.text, fromAddress, outcome.disposition);
        case Outcome::Kind::ClientFailure:
            Console::print(u"Ошибка "_s + SmtpClientError::kindName() + u" при отправке письма: "_s + outcome.text);
            if (soundsLikeSpam(outcome.text))
                co_return resultOf(false, u"Message rejected as spam: "_s + outcome.text, fromAddress,
                                   outcome.disposition);
            co_return resultOf(false, SmtpClientError::kindName() + u": "_s + outcome.text, fromAddress,
                               outcome.disposition);
        case Outcome::Kind::OtherFailure:
            break;
        }
        Console::print(u"Неизвестная ошибка при отправке письма: "_s + outcome.text);
        co_return resultOf(false, u"Unknown error: "_s + outcome.text, fromAddress, outcome.disposition);
    } catch (const std::exception &error) {
        Console::print(u"Неизвестная ошибка при отправке письма: "_s + errorText(error));
        co_return resultOf(false, u"Unknown error: "_s + errorText(error), fromAddress, Disposition::Refused);
    }
}

QCoro::Task<std::shared_ptr<const PreparedAttachments>> EmailService::prepareAttachments(QList<EmailAttachment> attachments)
{
    // An empty list returns null without using the pool.
    if (attachments.isEmpty())
        co_return std::shared_ptr<const PreparedAttachments>();
    const Prepared prepared = co_await QtConcurrent::run(prepareOnPool, attachments);
    // A null pointer from the pool means failure, and it is rethrown here on the awaiting thread
    // with the pool's text.
    if (!prepared.attachments)
        throw AppError(prepared.failure);
    co_return prepared.attachments;
}

} // namespace quillora
