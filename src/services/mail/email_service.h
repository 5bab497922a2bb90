#pragma once

#include "models/email_attachment.h"
#include "models/record_map.h"
#include "models/smtp_server_model.h"
#include "services/mail/prepared_attachments.h"
#include "services/mail/send_result.h"
#include "services/mail/smtp_transport.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quillora {

// Sends one HTML message to one recipient through one SMTP server. Stateless: the task never
// touches the instance, so it may outlive the EmailService that started it.
class EmailService {
public:
    // Completes with exactly {"success": bool, "message": text, "from": sender address} and
    // never with an exception. One call is one attempt on one fresh connection; the network
    // exchange runs on a pool thread and the task resumes on the calling thread. Blanks around
    // the recipient are cut off before it is checked and used.
    // The time-out bounds the whole call (defaultTimeout() when not given).
    QCoro::Task<RecordMap> sendEmail(QString htmlContent, SmtpServerModel server, QString subject,
                                     QString recipient, QList<EmailAttachment> attachments = {},
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The same attempt, with what its failure means for the address and for the rest of a
    // send, and with attachments prepared once for every message of that send.
    QCoro::Task<SendResult> send(QString htmlContent, SmtpServerModel server, QString subject, QString recipient,
                                 std::shared_ptr<const PreparedAttachments> attachments = nullptr,
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Reads and encodes the files on a pool thread; null for no attachments. Throws AppError
    // when a file cannot be read.
    static QCoro::Task<std::shared_ptr<const PreparedAttachments>> prepareAttachments(QList<EmailAttachment> attachments);

    // 30 s: the bound of a whole SMTP call, connection, greeting, message and all.
    static std::chrono::milliseconds defaultTimeout();
    // Another bound for every call made afterwards (tests that wait for a silent peer);
    // std::nullopt restores 30 s.
    static void setTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

private:
    QCoro::Task<SendResult> send(QString htmlContent, SmtpServerModel server, QString subject, QString recipient,
                                 QList<EmailAttachment> attachments, std::shared_ptr<const PreparedAttachments> prepared,
                                 std::optional<std::chrono::milliseconds> timeout);
};

} // namespace quillora
