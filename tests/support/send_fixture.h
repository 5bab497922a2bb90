#pragma once

// An account with SMTP servers that point at real aiosmtpd peers, for the send loops' tests.

#include "models/email_template.h"
#include "models/smtp_server.h"
#include "peer_process.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace SendFixture {

inline const QString kUser = QStringLiteral("sender@example.test");
inline const QString kPassword = QStringLiteral("peer-пароль");
// The unsubscribe link's start as the tests' settings have it, and the log's run separator.
inline const QString kLinkBase = QStringLiteral("https://unsub.example.org/api/unsubscribe?email=");
inline const QString kSeparator = QString(50, QChar(0x2500));

// One SMTP peer and what it received so far.
class Peer {
public:
    // extra: more smtp_peer.py arguments (--reject, --reject-reply, --data-reply).
    bool start(const QStringList &extra = {});
    int port() const { return m_process.port(); }
    // Every message received until now, in arrival order.
    QList<QJsonObject> messages();
    QStringList recipients();

private:
    PeerProcess m_process;
    QByteArray m_buffer;
};

// Empties the record store of the test account and opens a fresh address database.
void resetAccount();
quillora::SmtpServer addServer(const QString &name, int port);
quillora::EmailTemplate addTemplate(const QString &name, const QString &subject, const QString &html);
// An e-mail address group holding the addresses in order; each "!"-prefixed one is blacklisted.
qint64 addEmailGroup(const QString &name, const QStringList &addresses);

// The position of the first entry with the name, or -1.
qsizetype indexOfName(const auto &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).name == name)
            return i;
    }
    return -1;
}

// The payload of the message's HTML part, decoded.
QString htmlOf(const QJsonObject &message);
// The log lines with their "[stamp] " cut off; separators stay as they are.
QStringList messagesOf(const QStringList &logLines);
// Whether every line but the separators starts with a local ISO 8601 stamp in brackets.
bool allStamped(const QStringList &logLines);

} // namespace SendFixture
