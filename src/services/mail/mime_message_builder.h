#pragma once

#include "models/email_attachment.h"
#include "services/mail/mime_message.h"
#include "services/mail/prepared_attachments.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace quillora {

// Builds the bytes of one outgoing message: From (with an encoded display name), one To,
// an encoded Subject, Date, Message-ID, MIME-Version, the HTML body and the attachments.
// Lines end in CR LF and never exceed 998 octets. No other header is added.
class MimeMessageBuilder {
public:
    MimeMessageBuilder() = default;

    // Each setter refuses text that could add a header or a recipient (SmtpClientError).
    void setFrom(const QString &address, const QString &displayName = {});
    void setTo(const QString &address);
    void setSubject(const QString &subject);
    void setHtmlBody(const QString &html);
    void addAttachment(const EmailAttachment &attachment);
    // Attachments read and encoded once for a whole send; they replace those added one by one.
    void setAttachments(std::shared_ptr<const PreparedAttachments> attachments);

    // The message as pieces: this recipient's headers and body, and the shared encoded
    // attachments between them. Attachments added one by one are read here; an unreadable
    // one fails with an AppError. An attachment with a content id goes out under a generated
    // ASCII one (<random@quillora.local>), and every "cid:" reference to its own id in the
    // body is rewritten to it.
    MimeMessage buildMessage() const;
    // The same in one piece.
    QByteArray build() const;

    // A subject or a sender's name as it goes into its header when the text holds something a
    // reader would take for an encoded word ("=?…?="): all of it as UTF-8 encoded words, so
    // the reader shows exactly the text given.
    static QByteArray encodedWords(const QString &text);

    // One plain address: non-empty, an "@" with text on both sides, no blanks, commas,
    // semicolons, angle brackets or control characters (SmtpClientError otherwise).
    static void checkSingleAddress(const QString &role, const QString &address);
    // No line break or control character other than a tab.
    static void checkHeaderText(const QString &role, const QString &text);
    // The file name, content type and content id of an attachment, as addAttachment checks them.
    static void checkAttachment(const EmailAttachment &attachment);

private:
    QString m_fromAddress;
    QString m_fromName;
    QString m_to;
    QString m_subject;
    QString m_html;
    QList<EmailAttachment> m_attachments;
    std::shared_ptr<const PreparedAttachments> m_prepared;
};

} // namespace quillora
