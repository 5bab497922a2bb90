#pragma once

#include "models/email_attachment.h"
#include "models/record_map.h"
#include "models/smtp_server_model.h"
#include "services/mail/smtp_transport.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

namespace quillora {

// Sends one HTML message to one recipient through one SMTP server. Stateless: the task never
// touches the instance, so it may outlive the EmailService that started it.
class EmailService {
public:
    // Completes with exactly {"success": bool, "message": text, "from": sender address} and
    // never with an exception. One call is one attempt on one fresh connection; the network
    // exchange runs on a pool thread and the task resumes on the calling thread. Blanks around
    // the recipient are cut off before it is checked and used.
    QCoro::Task<RecordMap> sendEmail(QString htmlContent, SmtpServerModel server, QString subject,
                                     QString recipient, QList<EmailAttachment> attachments = {},
                                     std::chrono::milliseconds timeout = SmtpTransport::kDefaultTimeout);
};

} // namespace quillora
