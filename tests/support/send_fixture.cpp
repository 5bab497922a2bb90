/*
 * Prepares an account for the send tests: resetAccount empties it and points at a fresh address
 * database, and the add helpers store servers, templates and e-mail groups, each write awaited on
 * a nested event loop. Peer runs smtp_peer.py as a child process and turns its output lines into
 * received messages. htmlOf, messagesOf and allStamped take apart those messages and the send log.
 */
#include "send_fixture.h"

#include "data/email_group_dao.h"
#include "models/value.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "data/sqlite/database_service.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace SendFixture {

namespace {

// Steps the import stream to its end and discards each record, so the whole import has run before
// addEmailGroup goes on.
QCoro::Task<void> drain(QCoro::AsyncGenerator<RecordMap> stream)
{
    auto it = co_await stream.begin();
    while (it != stream.end())
        co_await ++it;
}

} // namespace

qint64 addEmailGroup(const QString &name, const QStringList &addresses)
{
    EmailGroupDao dao;
    EmailGroup group;
    group.name = name;
    const qint64 id = *TestSupport::await(dao.insertEmailGroup(group)).id;
    QStringList plain;
    // The group is imported with the "!" cut off, so "!b@x" enters as "b@x". The second pass looks
    // up each marked address and blacklists it.
    for (const QString &address : addresses)
        plain.append(address.startsWith(u'!') ? address.mid(1) : address);
    TestSupport::await(drain(dao.importEmailsToGroup(plain, id)));
    for (const QString &address : addresses) {
        if (!address.startsWith(u'!'))
            continue;
        EmailAddress row = *TestSupport::await(dao.getEmailAddressByEmail(address.mid(1)));
        TestSupport::await(dao.updateEmailAddress(row.copyWith(true, Clock::timestamp())));
    }
    return id;
}

bool Peer::start(const QStringList &extra)
{
    const QStringList arguments = QStringList{u"--mode"_s, u"plain"_s, u"--user"_s, kUser, u"--password"_s, kPassword} + extra;
    if (!m_process.start(u"smtp_peer.py"_s, arguments)) {
        qWarning().noquote() << m_process.errorText();
        return false;
    }
    return true;
}

QList<QJsonObject> Peer::messages()
{
    // Output piles up in m_buffer and the whole buffer is parsed again on every call, so each call
    // returns every message from the start, not only new ones.
    m_buffer += m_process.readOutput();
    QList<QJsonObject> found;
    for (const QByteArray &line : m_buffer.split('\n')) {
        if (line.startsWith("MESSAGE "))
            found.append(QJsonDocument::fromJson(line.mid(8)).object());
    }
    return found;
}

QStringList Peer::recipients()
{
    QStringList found;
    for (const QJsonObject &message : messages()) {
        // Each envelope recipient of each message counts, so a message to two addresses adds two
        // entries.
        for (const QJsonValue &to : message.value(u"rcpt_tos"_s).toArray())
            found.append(to.toString());
    }
    return found;
}

void resetAccount()
{
    static int databases = 0;
    SettingsStore::setInt(u"user_id"_s, 7);
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    TestSupport::await(LocalStorageService::instance().init());
    TestSupport::await(DatabaseService::close());
    // A counter gives each reset its own file: the first call uses sends-1.db and the second
    // sends-2.db, so no reset reuses an earlier database.
    DatabaseService::setPathForTesting(TestSupport::testRoot() + u"/sends-%1.db"_s.arg(++databases));
}

SmtpServer addServer(const QString &name, int port)
{
    SmtpServer server;
    server.name = name;
    // The server points at the local peer with no encryption and logs in with kUser and kPassword,
    // the same pair Peer::start passes to the peer script.
    server.host = u"127.0.0.1"_s;
    server.port = port;
    server.username = kUser;
    server.password = kPassword;
    server.encryption = u"none"_s;
    server.fromEmail = kUser;
    server.fromName = u"Отдел продаж"_s;
    TestSupport::await(LocalStorageService::instance().insertSmtpServer(server));
    return server;
}

EmailTemplate addTemplate(const QString &name, const QString &subject, const QString &html)
{
    EmailTemplate emailTemplate;
    emailTemplate.name = name;
    emailTemplate.subject = subject;
    emailTemplate.htmlContent = html;
    TestSupport::await(LocalStorageService::instance().insertEmailTemplate(emailTemplate));
    return emailTemplate;
}

QString htmlOf(const QJsonObject &message)
{
    for (const QJsonValue &part : message.value(u"parts"_s).toArray()) {
        const QJsonObject object = part.toObject();
        if (object.value(u"content_type"_s).toString() == u"text/html"_s)
            return QString::fromUtf8(QByteArray::fromBase64(object.value(u"payload_b64"_s).toString().toLatin1()));
    }
    return {};
}

QStringList messagesOf(const QStringList &logLines)
{
    static const QRegularExpression stamp(u"^\\[[^\\]]*\\] "_s);
    QStringList result;
    for (const QString &line : logLines) {
        QString message = line;
        // remove changes the string in place, hence the copy. "[x] Sent" becomes "Sent".
        result.append(message.remove(stamp));
    }
    return result;
}

bool allStamped(const QStringList &logLines)
{
    // Three or six fractional digits are accepted after the seconds. Lines that start with U+2500,
    // the separator character, are exempt, and an empty list passes.
    static const QRegularExpression stamp(u"^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\] "_s);
    for (const QString &line : logLines) {
        if (!line.startsWith(QChar(0x2500)) && !stamp.match(line).hasMatch())
            return false;
    }
    return true;
}

} // namespace SendFixture
