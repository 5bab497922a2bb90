/*
 * Holds the two ways to build an EmailAttachment: the constructor takes every field as given,
 * while fromFile derives the name with QFileInfo and the type with QMimeDatabase. No file is
 * opened here.
 */
#include "models/email_attachment.h"

#include <QFileInfo>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace quillora {

EmailAttachment::EmailAttachment(QString filePath, QString fileName, QString contentType,
                                 Disposition disposition, std::optional<QString> contentId)
    : filePath(std::move(filePath))
    , fileName(std::move(fileName))
    , contentType(std::move(contentType))
    , disposition(disposition)
    , contentId(std::move(contentId))
{
}

EmailAttachment EmailAttachment::fromFile(const QString &filePath, Disposition disposition,
                                          std::optional<QString> contentId)
{
    // For "/data/out/offer.pdf" this gives the name "offer.pdf" and the type "application/pdf";
    // the path itself is kept unchanged.
    return EmailAttachment(filePath, QFileInfo(filePath).fileName(), contentTypeForPath(filePath),
                           disposition, std::move(contentId));
}

QString EmailAttachment::contentTypeForPath(const QString &filePath)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath, QMimeDatabase::MatchExtension);
    // QMimeDatabase reports its own fallback through isDefault(), so both that and an invalid
    // result end in the generic type.
    if (!type.isValid() || type.isDefault())
        return u"application/octet-stream"_s;
    return type.name();
}

} // namespace quillora
