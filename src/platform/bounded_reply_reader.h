#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace quillora {

// Reads an HTTP answer as it arrives and holds it to a maximum size. Qt's reply buffers a
// whole body before anyone reads it, so a peer that sends hundreds of megabytes costs that
// much memory and seconds of the window's thread to copy. This reader drains the reply at
// each arrival and aborts it the moment the body (or its announced length) passes the bound,
// well within the call's time-out. Attach it right after the request is sent, await the
// reply's end, then ask whether the body was cut off before using it.
class BoundedReplyReader {
public:
    BoundedReplyReader(QNetworkReply *reply, qint64 maxBytes);

    // The reply was aborted because its body would pass the bound.
    bool exceeded() const { return m_state->exceeded; }
    qint64 maxBytes() const { return m_state->maxBytes; }
    // The reply was aborted because it came compressed though asked for as it is (see
    // askUncompressed): its bytes are not the answer, so they are not handed on. Names the
    // coding the peer used, empty when none.
    QString refusedEncoding() const { return m_state->refusedEncoding; }
    // The whole body, including what arrived with the reply's end; empty once exceeded.
    QByteArray takeBody();

    // Asks the peer for the body as it is, not compressed. Qt inflates a compressed body on
    // the window's thread, a whole read buffer at a time and once more to size it against its
    // own bomb check, so a few megabytes that inflate thirty-fold hold the window for most of a
    // second before this reader sees a byte, and a body Qt refuses to inflate never ends
    // until the call's time-out. Uncompressed, the bound is on what crosses the wire; a peer
    // that compresses anyway is then bounded by its compressed bytes.
    // Call on every request whose reply this reader will read; an answer that comes
    // compressed all the same is refused (refusedEncoding).
    static void askUncompressed(QNetworkRequest &request);

    // "%1 MB" for the messages that name the bound.
    static QString megabytes(qint64 bytes);

private:
    struct State {
        QPointer<QNetworkReply> reply;
        qint64 maxBytes = 0;
        QByteArray body;
        bool exceeded = false;
        QString refusedEncoding;
    };
    static void drain(State &state);

    std::shared_ptr<State> m_state;
};

} // namespace quillora
