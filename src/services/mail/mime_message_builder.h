#pragma once

#include "models/email_attachment.h"

#include <QByteArray>
#include <QList>
#include <QString>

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

    // Reads the attachment files; an unreadable one fails with an AppError. An attachment
    // with a content id goes out under a generated ASCII one (<random@quillora.local>), and
    // every "cid:" reference to its own id in the body is rewritten to it.
    QByteArray build() const;

    // One plain address: non-empty, an "@" with text on both sides, no blanks, commas,
    // semicolons, angle brackets or control characters (SmtpClientError otherwise).
    static void checkSingleAddress(const QString &role, const QString &address);
    // No line break or control character other than a tab.
    static void checkHeaderText(const QString &role, const QString &text);

private:
    QString m_fromAddress;
    QString m_fromName;
    QString m_to;
    QString m_subject;
    QString m_html;
    QList<EmailAttachment> m_attachments;
};

} // namespace quillora
