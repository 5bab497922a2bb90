#pragma once

#include <QString>

#include <optional>

namespace quillora {

// A file to attach to an outgoing message. The file is read when the message is built, so a
// file changed between two messages goes out as it is at that moment.
class EmailAttachment {
public:
    enum class Disposition { Attachment, Inline };

    EmailAttachment() = default;
    EmailAttachment(QString filePath, QString fileName, QString contentType,
                    Disposition disposition = Disposition::Attachment,
                    std::optional<QString> contentId = std::nullopt);

    // An attachment named after the last component of the path, typed by its extension.
    static EmailAttachment fromFile(const QString &filePath, Disposition disposition,
                                    std::optional<QString> contentId = std::nullopt);
    // The MIME type that follows from the path's extension; "application/octet-stream" when
    // the extension is unknown or missing. The content is never sniffed.
    static QString contentTypeForPath(const QString &filePath);

    QString filePath;
    QString fileName;
    QString contentType;
    Disposition disposition = Disposition::Attachment;
    std::optional<QString> contentId;
};

} // namespace quillora
