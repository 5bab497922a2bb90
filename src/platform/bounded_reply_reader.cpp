#include "platform/bounded_reply_reader.h"

#include <QNetworkReply>
#include <QString>

#include <algorithm>
#include <utility>

namespace quillora {

BoundedReplyReader::BoundedReplyReader(QNetworkReply *reply, qint64 maxBytes) : m_state(std::make_shared<State>())
{
    m_state->reply = reply;
    m_state->maxBytes = maxBytes;
    if (reply == nullptr)
        return;
    // Qt's network thread otherwise reads a body it cannot size beforehand (chunked) as fast as
    // the peer sends it, queueing it all for this thread and reading on past an abort; a read
    // buffer of the bound holds it back to what this reader takes, so no more than about twice
    // the bound is ever held and an abort is heard at the next piece. The network thread
    // hears of the size only once its own reply exists, which for a request with a body is
    // after this call: the size is given again once the request is sent, and when the
    // answer's headers are in.
    const auto limit = [](State &state) { state.reply->setReadBufferSize(std::max<qint64>(state.maxBytes, 1)); };
    limit(*m_state);
    std::weak_ptr<State> weak = m_state;
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak, limit] {
        const std::shared_ptr<State> state = weak.lock();
        if (state && state->reply)
            limit(*state);
    });
    // A peer that announces more than the bound is refused before its body is taken in.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, limit] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->reply || state->exceeded || !state->refusedEncoding.isEmpty())
            return;
        limit(*state);
        const QByteArray coding = state->reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity") {
            state->refusedEncoding = QString::fromLatin1(coding);
            state->body.clear();
            state->reply->abort();
            return;
        }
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
    if (!state.reply || state.exceeded || !state.refusedEncoding.isEmpty())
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
    if (m_state->exceeded || !m_state->refusedEncoding.isEmpty())
        return {};
    return std::exchange(m_state->body, QByteArray());
}

void BoundedReplyReader::askUncompressed(QNetworkRequest &request)
{
    // A request that names its own encodings is one Qt does not inflate for.
    request.setRawHeader("Accept-Encoding", "identity");
}

QString BoundedReplyReader::megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

} // namespace quillora
