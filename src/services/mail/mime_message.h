#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace quillora {

// The bytes of one outgoing message as the pieces it was put together from: the headers and
// body of this recipient, and the encoded attachments shared by every message of a send.
// Handing the pieces to the connection one after the other spares a copy of the whole.
class MimeMessage {
public:
    MimeMessage() = default;
    explicit MimeMessage(QByteArray whole) { m_pieces.append(std::move(whole)); }

    void append(QByteArray piece) { m_pieces.append(std::move(piece)); }
    const QList<QByteArray> &pieces() const { return m_pieces; }
    qsizetype size() const
    {
        qsizetype size = 0;
        for (const QByteArray &piece : m_pieces)
            size += piece.size();
        return size;
    }
    // One copy of the whole message (tests and small messages).
    QByteArray joined() const
    {
        QByteArray whole;
        whole.reserve(size());
        for (const QByteArray &piece : m_pieces)
            whole.append(piece);
        return whole;
    }

private:
    QList<QByteArray> m_pieces;
};

} // namespace quillora
