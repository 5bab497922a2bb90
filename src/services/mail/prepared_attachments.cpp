/*
 * Turns one send's attachment list into a shared, read-only set of base64 bodies: prepare checks
 * each attachment, then encodeFile reads its file in whole-line chunks and wraps the text, and the
 * first failure ends the whole preparation.
 */
#include "services/mail/prepared_attachments.h"

#include "platform/app_error.h"
#include "services/mail/mime_message_builder.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

constexpr qsizetype kLineCharacters = 76;
// 57 bytes make one line of 76 characters; the file is read a whole number of lines at a
// time, so only the encoded text is ever held whole, never the file as well.
constexpr qsizetype kBytesPerLine = kLineCharacters / 4 * 3;
// Each read takes 57 × 16384 = 933,888 bytes, about 1.2 MB of base64 text per chunk.
constexpr qsizetype kLinesPerRead = 16384;

QString readFailure(const QString &path, const QFile &file)
{
    return u"Cannot read attachment \""_s + path + u"\": "_s + file.errorString();
}

} // namespace

QByteArray PreparedAttachments::encodeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(readFailure(path, file));
    const qint64 size = file.size();
    // E.g. 100 bytes: 2 lines, 136 characters (76 + 60) and one CR LF between them, so 138 bytes
    // are reserved.
    const qint64 lines = (size + kBytesPerLine - 1) / kBytesPerLine;
    QByteArray encoded;
    encoded.reserve(qsizetype((size + 2) / 3 * 4 + std::max<qint64>(0, lines - 1) * 2));
    for (;;) {
        const QByteArray chunk = file.read(kBytesPerLine * kLinesPerRead);
        // A failed read also returns empty, so the error is checked before an empty chunk is taken
        // as end of file.
        if (file.error() != QFileDevice::NoError)
            throw AppError(readFailure(path, file));
        if (chunk.isEmpty())
            break;
        const QByteArray text = chunk.toBase64();
        // Every chunk but the last is a multiple of 57 bytes, so its text splits into whole
        // 76-character lines with no padding.
        for (qsizetype at = 0; at < text.size(); at += kLineCharacters) {
            if (!encoded.isEmpty())
                encoded.append("\r\n", 2);
            encoded.append(text.constData() + at, std::min(kLineCharacters, text.size() - at));
        }
    }
    return encoded;
}

std::shared_ptr<const PreparedAttachments> PreparedAttachments::prepare(const QList<EmailAttachment> &attachments)
{
    auto prepared = std::make_shared<PreparedAttachments>();
    for (const EmailAttachment &attachment : attachments) {
        MimeMessageBuilder::checkAttachment(attachment);
        prepared->m_items.append({attachment, encodeFile(attachment.filePath)});
    }
    return prepared;
}

qsizetype PreparedAttachments::encodedSize() const
{
    qsizetype size = 0;
    for (const Item &item : m_items)
        size += item.encoded.size();
    return size;
}

} // namespace quillora
