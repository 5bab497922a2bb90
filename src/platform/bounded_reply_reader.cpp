#include "platform/bounded_reply_reader.h"

#include <QNetworkReply>
#include <QString>

#include <utility>

namespace quillora {

BoundedReplyReader::BoundedReplyReader(QNetworkReply *reply, qint64 maxBytes) : m_state(std::make_shared<State>())
{
    m_state->reply = reply;
    m_state->maxBytes = maxBytes;
    if (reply == nullptr)
        return;
    std::weak_ptr<State> weak = m_state;
    // A peer that announces more than the bound is refused before its body is taken in.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->reply || state->exceeded)
            return;
        bool known = false;
        const qint64 length = state->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > state->maxBytes) {
            state->exceeded = true;
            state->body.clear();
            state->reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
        if (const std::shared_ptr<State> state = weak.lock())
            drain(*state);
    });
}

void BoundedReplyReader::drain(State &state)
{
    if (!state.reply || state.exceeded)
        return;
    const qint64 available = state.reply->bytesAvailable();
    if (available <= 0)
        return;
    if (state.body.size() + available > state.maxBytes) {
        state.exceeded = true;
        state.body.clear();
        state.body.squeeze();
        state.reply->abort();
        return;
    }
    state.body.append(state.reply->read(available));
}

QByteArray BoundedReplyReader::takeBody()
{
    drain(*m_state);
    if (m_state->exceeded)
        return {};
    return std::exchange(m_state->body, QByteArray());
}

QString BoundedReplyReader::megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

} // namespace quillora
