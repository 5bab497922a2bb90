#pragma once

// Starting the stand-in unsubscribe service (unsubscribe_stand_in.py) for a test and reading
// back what it received.

#include "models/json_codec.h"
#include "peer_process.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "services/unsubscribe/unsubscribe_service.h"
#include "test_support.h"

#include <QList>
#include <QString>

namespace UnsubscribePeer {

inline const QString kKey = QStringLiteral("test-key-7Qx");

// An answer of the service: status, raw body and content type.
inline QString answer(int status, const QString &body, const QString &contentType = QStringLiteral("application/json"))
{
    using namespace quillora;
    RecordMap map{{QStringLiteral("status"), Value(qint64(status))},
                  {QStringLiteral("body"), Value(body)},
                  {QStringLiteral("content_type"), Value(contentType)}};
    return QString::fromUtf8(JsonCodec::write(Value(map)));
}

inline QString hanging() { return QStringLiteral("{\"hang\": true}"); }

// Starts the service, points the base address setting at it and stores the key it expects.
inline bool start(PeerProcess &peer, const QString &answerJson, const QStringList &extra = {})
{
    using namespace quillora;
    if (!peer.start(QStringLiteral("unsubscribe_stand_in.py"),
                    QStringList{QStringLiteral("--key"), kKey, QStringLiteral("--answer"), answerJson} + extra))
        return false;
    SettingsStore::setString(UnsubscribeService::baseUrlKey(), QStringLiteral("http://127.0.0.1:%1").arg(peer.port()));
    TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), kKey));
    return true;
}

// The requests (and events) the service printed since the last call.
inline QList<quillora::RecordMap> received(PeerProcess &peer)
{
    using namespace quillora;
    QList<RecordMap> result;
    const QList<QByteArray> lines = peer.readOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            result.append(JsonCodec::parse(line).toMap());
    }
    return result;
}

} // namespace UnsubscribePeer
