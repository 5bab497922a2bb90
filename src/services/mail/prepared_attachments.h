#pragma once

#include "models/email_attachment.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace quillora {

// The attachments of one send, each file read and put in base64 once, however many
// messages carry it: every message of the send shares these bytes instead of reading and
// encoding the file again. The encoded text is the part's body as it goes on the wire: lines
// of 76 characters, each but the last ended by CR LF.
class PreparedAttachments {
public:
    struct Item {
        EmailAttachment attachment;
        QByteArray encoded;
    };

    // Reads and encodes every file; blocking, so run it off the user-interface thread.
    // Throws AppError when a file cannot be read, and SmtpClientError when a file name,
    // content type or content id could add a header.
    static std::shared_ptr<const PreparedAttachments> prepare(const QList<EmailAttachment> &attachments);

    const QList<Item> &items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }
    // The encoded bytes of all files together.
    qsizetype encodedSize() const;

    // A file's bytes in base64 lines as above.
    static QByteArray encodeFile(const QString &path);

private:
    QList<Item> m_items;
};

} // namespace quillora
