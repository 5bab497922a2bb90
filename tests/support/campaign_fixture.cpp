/*
 * Shared setup for the campaign run tests. It silences info-level logging, signs a user in and
 * loads the local store, and resets the store and the address database between tests. It also
 * seeds address groups through EmailGroupDao and starts the SMTP peer with matching credentials.
 * resetStore closes the database and points it at a fresh numbered file before it deletes the
 * store's records.
 */
#include "campaign_fixture.h"

#include "data/email_group_dao.h"
#include "models/email_group.h"
#include "platform/settings_store.h"
#include "data/sqlite/database_service.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QTemporaryDir>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace CampaignFixture {

namespace {

// The handler installed before quietConsole ran. dropInfo forwards everything but info messages to
// it, and forwards nothing if there was none.
QtMessageHandler g_previousHandler = nullptr;

void dropInfo(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtInfoMsg && g_previousHandler)
        g_previousHandler(type, context, message);
}

// Steps through the import stream to its end, discarding each record, so the import has finished
// when the awaited task returns.
QCoro::Task<void> drain(QCoro::AsyncGenerator<RecordMap> stream)
{
    auto it = co_await stream.begin();
    while (it != stream.end())
        co_await ++it;
}

} // namespace

void quietConsole() { g_previousHandler = qInstallMessageHandler(dropInfo); }

void openAccount(int userId)
{
    quietConsole();
    SettingsStore::setInt(u"user_id"_s, userId);
    TestSupport::await(LocalStorageService::instance().init());
}

void resetStore(const QTemporaryDir &dir, int &file)
{
    LocalStorageService &store = LocalStorageService::instance();
    TestSupport::await(DatabaseService::close());
    // file is incremented before use, so a counter starting at 0 gives addresses-1.db, then
    // addresses-2.db, keeping each test's address data apart.
    DatabaseService::setPathForTesting(dir.filePath(u"addresses-%1.db"_s.arg(++file)));
    for (const Campaign &campaign : store.getAllCampaigns())
        TestSupport::await(store.deleteCampaign(*campaign.id));
    for (const EmailTemplate &emailTemplate : store.getAllEmailTemplates())
        TestSupport::await(store.deleteEmailTemplate(*emailTemplate.id));
    for (const SmtpServer &server : store.getAllSmtpServers())
        TestSupport::await(store.deleteSmtpServer(*server.id));
}

qint64 addGroup(const QString &name, const QStringList &emails)
{
    EmailGroup group;
    group.name = name;
    // An insert that returns no id is treated as id 0.
    const qint64 id = TestSupport::await(EmailGroupDao().insertEmailGroup(group)).id.value_or(0);
    TestSupport::await(drain(EmailGroupDao().importEmailsToGroup(emails, id)));
    return id;
}

void addToGroup(qint64 groupId, const QStringList &emails)
{
    TestSupport::await(drain(EmailGroupDao().importEmailsToGroup(emails, groupId)));
}

bool startPeer(PeerProcess &peer, const QStringList &extra)
{
    // Plain mode with the fixture's own credentials, so a record from peerServer can sign in;
    // extra arguments follow these.
    const QStringList arguments{u"--mode"_s, u"plain"_s, u"--user"_s, kUser, u"--password"_s, kPassword};
    if (!peer.start(u"smtp_peer.py"_s, arguments + extra)) {
        qWarning().noquote() << peer.errorText();
        return false;
    }
    return true;
}

SmtpServer peerServer(const QString &name, int port)
{
    SmtpServer server;
    server.name = name;
    server.host = u"127.0.0.1"_s;
    server.port = port;
    server.username = kUser;
    server.password = kPassword;
    server.encryption = u"none"_s;
    return server;
}

} // namespace CampaignFixture
