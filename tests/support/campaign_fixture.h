#pragma once

// What the campaign run tests share: a quiet console, a store emptied of campaigns, templates
// and servers with a fresh address database per test, address groups, and the SMTP peer.

#include "models/smtp_server.h"
#include "peer_process.h"

#include <QString>
#include <QStringList>

class QTemporaryDir;

namespace CampaignFixture {

inline const QString kUser = QStringLiteral("sender@example.test");
inline const QString kPassword = QStringLiteral("peer-secret");

// The store and the sending service report every step on the console; what the tests read
// is the runs' own output, so only the info lines are dropped.
void quietConsole();
// quietConsole(), then signs userId in and loads the store once for the whole test case.
void openAccount(int userId);
// Empties the store of campaigns, templates and servers and opens the next address
// database in dir (file counts them).
void resetStore(const QTemporaryDir &dir, int &file);
// A new address group holding emails; its id.
qint64 addGroup(const QString &name, const QStringList &emails);
// Imports emails into the group (stored or not yet).
void addToGroup(qint64 groupId, const QStringList &emails);
// The peer with sign-in as kUser; extra: more smtp_peer.py arguments.
bool startPeer(PeerProcess &peer, const QStringList &extra = {});
// A server record for the peer on port, signing in as kUser without encryption; not stored.
quillora::SmtpServer peerServer(const QString &name, int port);

} // namespace CampaignFixture
