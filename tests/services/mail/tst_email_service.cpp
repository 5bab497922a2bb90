#include "models/email_attachment.h"
#include "models/smtp_server_model.h"
#include "models/value.h"
#include "peer_process.h"
#include "services/mail/email_service.h"
#include "services/mail/mime_message_builder.h"
#include "services/mail/prepared_attachments.h"
#include "services/mail/send_result.h"
#include "services/mail/smtp_transport.h"
#include "test_certificates.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Login and password that both the peer and the client use; the password holds non-ASCII
// characters, and the failures test checks that it never shows up in any captured console line.
const QString kUser = u"sender@example.test"_s;
const QString kPassword = u"s3cr3t-пароль"_s;
const QString kRecipient = u"client@example.test"_s;

// Info messages captured since the last clear; the send helper and messageArrivesIntact empty it
// right before the call they check.
QStringList g_console;
// Handler that was installed before captureConsole, kept so that non-info messages can still be
// passed on to it.
QtMessageHandler g_previousHandler = nullptr;

// Swallows info messages into g_console and passes every other type on to the previous handler, so
// warnings and test failure output still show; if there was no previous handler, those messages
// are dropped.
void captureConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg)
        g_console.append(message);
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Tally of what the peer reported: how many connections it accepted, and the JSON payload of each
// AUTH and each MESSAGE line, in the order they arrived.
struct PeerEvents {
    int connects = 0;
    QList<QJsonObject> auths;
    QList<QJsonObject> messages;
};

// Splits the peer's output on newlines and takes the text before the first space as the event kind
// and the rest as a JSON object. Lines without a space, such as the empty piece after a trailing
// newline, are skipped, and kinds other than CONNECT, AUTH and MESSAGE are ignored. For example,
// "AUTH {\"mechanism\":\"PLAIN\"}" adds one object to auths.
PeerEvents readEvents(PeerProcess &peer)
{
    PeerEvents events;
    const QList<QByteArray> lines = peer.readOutput().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray kind = line.left(space);
        // Text that is not a JSON object parses to an empty object, so a malformed payload still
        // counts as an event but has no fields.
        const QJsonObject payload = QJsonDocument::fromJson(line.mid(space + 1)).object();
        if (kind == "CONNECT")
            ++events.connects;
        else if (kind == "AUTH")
            events.auths.append(payload);
        else if (kind == "MESSAGE")
            events.messages.append(payload);
    }
    return events;
}

// Server model for the local peer using the shared login and password; the encryption text is
// passed through as given, including absent, so the tests can cover every way of spelling the
// security setting.
SmtpServerModel serverFor(int port, std::optional<QString> encryption)
{
    return SmtpServerModel(u"127.0.0.1"_s, port, kUser, kPassword, std::move(encryption));
}

// Every result, failed or not, is the same three-key map.
void checkShape(const RecordMap &result)
{
    // The key list is compared as a whole, so both the set of keys and the order the map returns
    // them in must match.
    QCOMPARE(result.keys(), QStringList({u"success"_s, u"message"_s, u"from"_s}));
    QVERIFY(result.value(u"success"_s).isBool());
    QVERIFY(result.value(u"message"_s).isString());
    QVERIFY(result.value(u"from"_s).isString());
}

// Returns the first captured line that starts with the prefix, or an empty string when none does,
// which tests compare against or test with isEmpty.
QString consoleLine(const QString &prefix)
{
    for (const QString &line : g_console) {
        if (line.startsWith(prefix))
            return line;
    }
    return {};
}

} // namespace

// Test object that owns the certificate files for the whole run and starts one peer per test case
// or data row.
class TestEmailService : public QObject {
    Q_OBJECT

private:
    // Temporary directory that holds both CAs and their server keys; it lives as long as the test
    // object, so the files stay in place for every test.
    QTemporaryDir m_certs;
    // Paths of the trusted and rogue server certificates and keys, filled in by initTestCase.
    QString m_cert, m_key, m_rogueCert, m_rogueKey;

    // mode: plain, starttls, implicit or silent. trusted=false serves a certificate from a CA
    // the client does not know.
    bool startPeer(PeerProcess &peer, const QString &mode, QStringList extra = {}, bool trusted = true)
    {
        // Only the two TLS modes get a certificate and key; with trusted=false the rogue pair is
        // served, which the client cannot verify against the trusted CA.
        QStringList arguments{u"--mode"_s, mode, u"--user"_s, kUser, u"--password"_s, kPassword};
        if (mode == u"starttls"_s || mode == u"implicit"_s)
            arguments += {u"--cert"_s, trusted ? m_cert : m_rogueCert, u"--key"_s, trusted ? m_key : m_rogueKey};
        // Extra arguments are appended after the base ones. If the peer fails to start, its error
        // text is logged and false is returned, so the caller's QVERIFY fails the test.
        if (!peer.start(u"smtp_peer.py"_s, arguments + extra)) {
            qWarning().noquote() << peer.errorText();
            return false;
        }
        return true;
    }

    // Shared send with a fixed HTML body and defaults of the Cyrillic subject, kRecipient, no
    // attachments and a 10 s bound. It clears g_console first so that the captured lines belong to
    // this call only, then blocks in TestSupport::await until the coroutine yields the result map.
    static RecordMap send(const SmtpServerModel &server, const QString &subject = u"Тема"_s,
                          const QString &recipient = kRecipient, QList<EmailAttachment> attachments = {},
                          std::chrono::milliseconds timeout = 10s)
    {
        g_console.clear();
        return TestSupport::await(EmailService().sendEmail(u"<p>Здравствуйте</p>"_s, server, subject, recipient,
                                                           std::move(attachments), timeout));
    }

private slots:
    // Builds both CAs before any test runs; the file names follow from the prefix passed to
    // makeCa, for example "trusted" gives trusted-server.pem, trusted-server.key and
    // trusted-ca.pem.
    void initTestCase()
    {
        QVERIFY(m_certs.isValid());
        QVERIFY(TestCertificates::makeCa(m_certs.path(), u"trusted"_s));
        QVERIFY(TestCertificates::makeCa(m_certs.path(), u"rogue"_s));
        m_cert = m_certs.filePath(u"trusted-server.pem"_s);
        m_key = m_certs.filePath(u"trusted-server.key"_s);
        m_rogueCert = m_certs.filePath(u"rogue-server.pem"_s);
        m_rogueKey = m_certs.filePath(u"rogue-server.key"_s);
        // Only the trusted CA is made known to the transport, so a peer serving the rogue
        // certificate fails the handshake, which the certificate rows of failures rely on.
        SmtpTransport::setCaFileForTesting(m_certs.filePath(u"trusted-ca.pem"_s));
        // Installed after the certificate setup, and the previous handler is saved so
        // captureConsole can forward to it.
        g_previousHandler = qInstallMessageHandler(captureConsole);
    }

    // Passing nullptr restores Qt's default message handler.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // Maps each spelling of the security setting to the peer mode it needs and to whether the
    // message must arrive over TLS. "ssl" in any case means implicit TLS. "TLS", "STARTTLS", empty
    // and absent all demand STARTTLS. "None" still upgrades when the peer offers STARTTLS and
    // stays plain only when it does not.
    void deliversWithEachSecurity_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::optional<QString>>("encryption");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("ssl: implicit TLS") << u"implicit"_s << std::optional(u"ssl"_s) << true;
        QTest::newRow("SSL in capitals") << u"implicit"_s << std::optional(u"SSL"_s) << true;
        QTest::newRow("TLS demands STARTTLS") << u"starttls"_s << std::optional(u"TLS"_s) << true;
        QTest::newRow("STARTTLS") << u"starttls"_s << std::optional(u"STARTTLS"_s) << true;
        QTest::newRow("empty text demands STARTTLS") << u"starttls"_s << std::optional(QString()) << true;
        QTest::newRow("absent demands STARTTLS") << u"starttls"_s << std::optional<QString>() << true;
        QTest::newRow("None upgrades when offered") << u"starttls"_s << std::optional(u"None"_s) << true;
        QTest::newRow("none stays plain without offer") << u"plain"_s << std::optional(u"none"_s) << false;
    }
    void deliversWithEachSecurity()
    {
        QFETCH(QString, mode);
        QFETCH(std::optional<QString>, encryption);
        QFETCH(bool, encrypted);
        PeerProcess peer;
        QVERIFY(startPeer(peer, mode));

        // On success the result message carries the server's reply to the message data after a
        // fixed prefix, as the expected text shows.
        const RecordMap result = send(serverFor(peer.port(), encryption));
        checkShape(result);
        QCOMPARE(result.value(u"message"_s).toString(),
                 u"Message sent successfully: 250 2.0.0 Message accepted for delivery"_s);
        QCOMPARE(result.value(u"success"_s).toBool(), true);
        QCOMPARE(result.value(u"from"_s).toString(), kUser);

        const PeerEvents events = readEvents(peer);
        // Exactly one connection, one delivered message and one successful login, so the service
        // neither retries nor reconnects on the happy path.
        QCOMPARE(events.connects, 1);
        QCOMPARE(events.messages.size(), 1);
        const QJsonObject received = events.messages.first();
        // The peer's tls flag tells whether the message data itself travelled encrypted, which
        // separates an upgraded session from a plain one.
        QCOMPARE(received[u"tls"_s].toBool(), encrypted);
        QCOMPARE(received[u"mail_from"_s].toString(), kUser);
        QCOMPARE(received[u"rcpt_tos"_s].toArray(), QJsonArray({kRecipient}));
        QCOMPARE(events.auths.size(), 1);
        QCOMPARE(events.auths.first()[u"success"_s].toBool(), true);
    }

    // Sends a Cyrillic subject, padded sender fields, an HTML body with awkward line structure and
    // two binary attachments, then checks every header and MIME part the peer decoded.
    void messageArrivesIntact()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s));
        const QString subject = u"Коммерческое предложение для «Ромашка» — скидка 15%, только до пятницы!"_s;
        // A long unbroken line, both kinds of line ending and a dot at a line start: all of it
        // must come back byte for byte.
        const QString html = u"<html><body>\r\n<p>Добрый день!</p>\n.\n<p>"_s + QString(3000, u'ж')
                             + u"</p>\r\n</body></html>"_s;
        // The explicit length 20 keeps the embedded NUL and the bytes after it, and 200 repeats
        // give a 4000-byte attachment.
        const QByteArray pdf = QByteArray("%PDF-1.4\r\n\x00\x01\xff binary", 20).repeated(200);
        // Eight bytes from a sized literal, followed by 5000 bytes of filler, so the attachment is
        // 5008 bytes.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, '\x7f');
        const QString dir = TestSupport::testRoot();
        TestSupport::writeFile(dir + u"/Отчёт за март.pdf"_s, pdf);
        TestSupport::writeFile(dir + u"/логотип.png"_s, png);
        const QList<EmailAttachment> attachments{
            EmailAttachment::fromFile(dir + u"/Отчёт за март.pdf"_s, EmailAttachment::Disposition::Attachment),
            EmailAttachment::fromFile(dir + u"/логотип.png"_s, EmailAttachment::Disposition::Inline,
                                      u"logo@quillora"_s),
        };
        // "TLS" needs the STARTTLS peer; the sender address and name below are padded with blanks,
        // and the checks expect them trimmed everywhere.
        SmtpServerModel server = serverFor(peer.port(), u"TLS"_s);
        server.fromEmail = u"  sales@example.test "_s;
        server.fromName = u" Иван Петров, «Квиллора» "_s;

        // Called directly instead of through send because the body and attachments differ, so the
        // console is cleared here by hand.
        g_console.clear();
        const RecordMap result
            = TestSupport::await(EmailService().sendEmail(html, server, subject, kRecipient, attachments, 10s));
        QCOMPARE(result.value(u"success"_s).toBool(), true);
        QCOMPARE(result.value(u"from"_s).toString(), u"sales@example.test"_s);

        const PeerEvents events = readEvents(peer);
        QCOMPARE(events.messages.size(), 1);
        const QJsonObject m = events.messages.first();
        QCOMPARE(m[u"mail_from"_s].toString(), u"sales@example.test"_s);
        QCOMPARE(m[u"rcpt_tos"_s].toArray(), QJsonArray({kRecipient}));
        QCOMPARE(m[u"subject"_s].toString(), subject);
        QCOMPARE(m[u"from_name"_s].toString(), u"Иван Петров, «Квиллора»"_s);
        QCOMPARE(m[u"from_address"_s].toString(), u"sales@example.test"_s);
        QCOMPARE(m[u"to"_s].toArray(), QJsonArray({kRecipient}));
        // Encoded in UTF-8, not in a legacy Cyrillic charset some mail programs garble.
        QVERIFY2(m[u"raw_from"_s].toString().contains(u"=?utf-8?"_s, Qt::CaseInsensitive),
                 qPrintable(m[u"raw_from"_s].toString()));
        QVERIFY2(m[u"raw_subject"_s].toString().contains(u"=?utf-8?"_s, Qt::CaseInsensitive),
                 qPrintable(m[u"raw_subject"_s].toString()));
        QVERIFY(!m[u"date"_s].toString().isEmpty());
        // The Message-ID ends with the domain of the resolved sender address, and not with that of
        // the login.
        QVERIFY(m[u"message_id"_s].toString().endsWith(u"@example.test>"_s));
        QCOMPARE(m[u"mime_version"_s].toString(), u"1.0"_s);
        // Header names are lowercased so that the counts below do not depend on how the builder
        // capitalises them.
        QStringList headers;
        for (const QJsonValue &name : m[u"header_names"_s].toArray())
            headers.append(name.toString().toLower());
        QCOMPARE(headers.count(u"to"_s), 1);
        QCOMPARE(headers.count(u"mime-version"_s), 1);
        QVERIFY(!headers.contains(u"reply-to"_s));
        QVERIFY(!headers.contains(u"cc"_s));
        QVERIFY(!headers.contains(u"bcc"_s));
        // 998 octets is the line limit of RFC 5322, and it must hold even for the 3000-character
        // unbroken body line.
        QVERIFY2(m[u"max_line_octets"_s].toInt() <= 998, qPrintable(QString::number(m[u"max_line_octets"_s].toInt())));
        QCOMPARE(m[u"bare_lf"_s].toBool(), false);
        QCOMPARE(m[u"all_ascii"_s].toBool(), true);
        QCOMPARE(m[u"top_content_type"_s].toString(), u"multipart/mixed"_s);

        const QJsonArray parts = m[u"parts"_s].toArray();
        // Three parts in the order they were given: the HTML body, then the PDF, then the PNG.
        QCOMPARE(parts.size(), 3);
        const QJsonObject body = parts[0].toObject();
        QCOMPARE(body[u"content_type"_s].toString(), u"text/html"_s);
        QCOMPARE(body[u"charset"_s].toString(), u"utf-8"_s);
        QCOMPARE(QByteArray::fromBase64(body[u"payload_b64"_s].toString().toLatin1()), html.toUtf8());
        // No part is plain text, so the body goes out only as HTML, without a generated
        // alternative.
        for (const QJsonValue &part : parts)
            QVERIFY(part.toObject()[u"content_type"_s].toString() != u"text/plain"_s);

        const QJsonObject report = parts[1].toObject();
        QCOMPARE(report[u"content_type"_s].toString(), u"application/pdf"_s);
        QCOMPARE(report[u"disposition"_s].toString(), u"attachment"_s);
        QCOMPARE(report[u"filename"_s].toString(), u"Отчёт за март.pdf"_s);
        // The non-ASCII file name must be carried in the RFC 2231 form, filename* with a utf-8''
        // prefix.
        QVERIFY2(report[u"raw_disposition"_s].toString().contains(u"filename*"_s)
                     && report[u"raw_disposition"_s].toString().contains(u"utf-8''"_s, Qt::CaseInsensitive),
                 qPrintable(report[u"raw_disposition"_s].toString()));
        // A plain attachment gets no Content-ID at all.
        QVERIFY(report[u"content_id"_s].isNull());
        QCOMPARE(QByteArray::fromBase64(report[u"payload_b64"_s].toString().toLatin1()), pdf);

        const QJsonObject logo = parts[2].toObject();
        QCOMPARE(logo[u"content_type"_s].toString(), u"image/png"_s);
        QCOMPARE(logo[u"disposition"_s].toString(), u"inline"_s);
        QCOMPARE(logo[u"filename"_s].toString(), u"логотип.png"_s);
        // The id given for the inline part is not used as is; the part goes out with 32 lowercase
        // hex digits at quillora.local.
        QVERIFY2(QRegularExpression(u"^<[0-9a-f]{32}@quillora\\.local>$"_s).match(logo[u"content_id"_s].toString()).hasMatch(),
                 qPrintable(logo[u"content_id"_s].toString()));
        QCOMPARE(QByteArray::fromBase64(logo[u"payload_b64"_s].toString().toLatin1()), png);
    }

    // With no attachments the message is not multipart: the top-level type is text/html and the
    // body is its only part.
    void withoutAttachmentsTheBodyIsTheOnlyPart()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s));
        QVERIFY(send(serverFor(peer.port(), u"tls"_s)).value(u"success"_s).toBool());
        const PeerEvents events = readEvents(peer);
        QCOMPARE(events.messages.size(), 1);
        const QJsonObject m = events.messages.first();
        QCOMPARE(m[u"top_content_type"_s].toString(), u"text/html"_s);
        QCOMPARE(m[u"parts"_s].toArray().size(), 1);
        QCOMPARE(QByteArray::fromBase64(m[u"parts"_s].toArray()[0].toObject()[u"payload_b64"_s].toString().toLatin1()),
                 u"<p>Здравствуйте</p>"_s.toUtf8());
    }

    void senderResolution_data()
    {
        QTest::addColumn<std::optional<QString>>("fromEmail");
        QTest::addColumn<std::optional<QString>>("fromName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("expectedFrom");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("consoleLine");
        QTest::newRow("blank sender address falls back to the login")
            << std::optional(u"   "_s) << std::optional<QString>() << u" sender@example.test "_s << kUser << QString()
            << uR"(SMTP from resolve: from="sender@example.test", name=null, enc=tls, ssl=false)"_s;
        QTest::newRow("absent sender address falls back to the login")
            << std::optional<QString>() << std::optional(u"  "_s) << kUser << kUser << QString()
            << uR"(SMTP from resolve: from="sender@example.test", name=null, enc=tls, ssl=false)"_s;
        QTest::newRow("sender address and name trimmed")
            << std::optional(u" sales@example.test "_s) << std::optional(u" Имя "_s) << kUser
            << u"sales@example.test"_s << u"Имя"_s
            << uR"(SMTP from resolve: from="sales@example.test", name="Имя", enc=tls, ssl=false)"_s;
    }
    void senderResolution()
    {
        QFETCH(std::optional<QString>, fromEmail);
        QFETCH(std::optional<QString>, fromName);
        QFETCH(QString, username);
        QFETCH(QString, expectedFrom);
        QFETCH(QString, expectedName);
        QFETCH(QString, consoleLine);
        PeerProcess peer;
        // The peer is told which login to expect, since the login here may be padded with blanks.
        QVERIFY(startPeer(peer, u"starttls"_s, {u"--user"_s, username}));
        // This constructor also takes the optional sender address and name that serverFor leaves
        // unset.
        SmtpServerModel server(u"127.0.0.1"_s, peer.port(), username, kPassword, u"TLS"_s, fromEmail, fromName);
        const RecordMap result = send(server);
        QCOMPARE(result.value(u"success"_s).toBool(), true);
        QCOMPARE(result.value(u"from"_s).toString(), expectedFrom);
        // Qualified with :: because the fetched local string named consoleLine hides the helper
        // function.
        QCOMPARE(::consoleLine(u"SMTP from resolve:"_s), consoleLine);
        const PeerEvents events = readEvents(peer);
        QCOMPARE(events.messages.size(), 1);
        QCOMPARE(events.messages.first()[u"mail_from"_s].toString(), expectedFrom);
        QCOMPARE(events.messages.first()[u"from_name"_s].toString(), expectedName);
    }

    // A successful implicit-TLS send logs exactly three info lines, in order: sender resolution
    // with enc=ssl, ssl=true, then the target host and port, then the server's report.
    void consoleLinesOfASend()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"implicit"_s));
        QVERIFY(send(serverFor(peer.port(), u"SSL"_s)).value(u"success"_s).toBool());
        const QString port = QString::number(peer.port());
        QCOMPARE(g_console,
                 QStringList({uR"(SMTP from resolve: from="sender@example.test", name=null, enc=ssl, ssl=true)"_s,
                              u"Отправка письма на client@example.test через 127.0.0.1:"_s + port + u"..."_s,
                              u"Письмо отправлено. Отчет: 250 2.0.0 Message accepted for delivery"_s}));
    }

    // A 250 reply that contains "spam" in any case, or "rejected", still counts as success but
    // turns the message into a warning that quotes the report.
    void reportClassification_data()
    {
        QTest::addColumn<QString>("dataReply");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain acceptance")
            << u"250 OK id=1x"_s << u"Message sent successfully: 250 OK id=1x"_s;
        QTest::newRow("spam in any case")
            << u"250 Queued, SPAM score 4.1"_s << u"Message sent, but might be considered spam. Report: 250 Queued, SPAM score 4.1"_s;
        QTest::newRow("rejected in the report")
            << u"250 Accepted; Rejected copies: 0"_s
            << u"Message sent, but might be considered spam. Report: 250 Accepted; Rejected copies: 0"_s;
    }
    void reportClassification()
    {
        QFETCH(QString, dataReply);
        QFETCH(QString, message);
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s, {u"--data-reply"_s, dataReply}));
        const RecordMap result = send(serverFor(peer.port(), u"tls"_s));
        checkShape(result);
        QCOMPARE(result.value(u"success"_s).toBool(), true);
        QCOMPARE(result.value(u"message"_s).toString(), message);
    }

    // Columns: peer mode and extra arguments, whether the peer's certificate is trusted, the
    // security setting, the password to use, the expected prefix and fragment of the message, and
    // the prefix of the final console line. Client-side failures start with "SmtpError: ". A
    // refused recipient whose reply says "rejected" gets the spam prefix, while its console line
    // keeps the client prefix. Certificate failures are reported as "Unknown error: ".
    void failures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("peerArguments");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<std::optional<QString>>("encryption");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("messagePrefix");
        QTest::addColumn<QString>("messagePart");
        QTest::addColumn<QString>("consolePrefix");

        const QString client = u"SmtpError: "_s;
        const QString spam = u"Message rejected as spam: "_s;
        const QString unknown = u"Unknown error: "_s;
        const QString clientLine = u"Ошибка SmtpError при отправке письма: "_s;
        const QString unknownLine = u"Неизвестная ошибка при отправке письма: "_s;
        QTest::newRow("tls without STARTTLS offer is not secure")
            << u"plain"_s << QStringList() << true << std::optional(u"tls"_s) << kPassword << client
            << u"not secure"_s << clientLine;
        QTest::newRow("absent encryption without STARTTLS offer")
            << u"plain"_s << QStringList() << true << std::optional<QString>() << kPassword << client
            << u"not secure"_s << clientLine;
        QTest::newRow("wrong password")
            << u"starttls"_s << QStringList() << true << std::optional(u"tls"_s) << u"wrong"_s << client << u"535"_s
            << clientLine;
        QTest::newRow("recipient refused with rejected")
            << u"starttls"_s << QStringList{u"--reject"_s, kRecipient} << true << std::optional(u"tls"_s) << kPassword
            << spam << u"550 5.1.1 Recipient address rejected: user unknown"_s << clientLine;
        QTest::newRow("recipient refused without spam words")
            << u"starttls"_s
            << QStringList{u"--reject"_s, kRecipient, u"--reject-reply"_s, u"550 5.1.1 No such mailbox"_s} << true
            << std::optional(u"tls"_s) << kPassword << client << u"550 5.1.1 No such mailbox"_s << clientLine;
        QTest::newRow("unknown CA, ssl")
            << u"implicit"_s << QStringList() << false << std::optional(u"ssl"_s) << kPassword << unknown
            << u"certificate"_s << unknownLine;
        QTest::newRow("unknown CA, tls")
            << u"starttls"_s << QStringList() << false << std::optional(u"tls"_s) << kPassword << unknown
            << u"certificate"_s << unknownLine;
        QTest::newRow("unknown CA, none upgrading")
            << u"starttls"_s << QStringList() << false << std::optional(u"none"_s) << kPassword << unknown
            << u"certificate"_s << unknownLine;
        QTest::newRow("neither LOGIN nor PLAIN announced")
            << u"starttls"_s << QStringList{u"--mechanisms"_s, u"CRAM-MD5"_s} << true << std::optional(u"tls"_s)
            << kPassword << client << u"neither AUTH LOGIN nor AUTH PLAIN"_s << clientLine;
        QTest::newRow("no AUTH announced at all")
            << u"plain"_s << QStringList{u"--no-auth-offer"_s} << true << std::optional(u"none"_s) << kPassword
            << client << u"neither AUTH LOGIN nor AUTH PLAIN"_s << clientLine;
    }
    // Every failing send must keep the three-key shape, report false, keep the login as the
    // sender, log exactly three lines without the password, and deliver nothing.
    void failures()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, peerArguments);
        QFETCH(bool, trusted);
        QFETCH(std::optional<QString>, encryption);
        QFETCH(QString, password);
        QFETCH(QString, messagePrefix);
        QFETCH(QString, messagePart);
        QFETCH(QString, consolePrefix);
        PeerProcess peer;
        QVERIFY(startPeer(peer, mode, peerArguments, trusted));
        SmtpServerModel server = serverFor(peer.port(), encryption);
        // Overridden only in the wrong-password row; all other rows pass kPassword again.
        server.password = password;

        const RecordMap result = send(server);
        checkShape(result);
        const QString message = result.value(u"message"_s).toString();
        QCOMPARE(result.value(u"success"_s).toBool(), false);
        QCOMPARE(result.value(u"from"_s).toString(), kUser);
        QVERIFY2(message.startsWith(messagePrefix), qPrintable(message));
        QVERIFY2(message.contains(messagePart, Qt::CaseInsensitive), qPrintable(message));
        // Resolution line, sending line and error line, in that order.
        QCOMPARE(g_console.size(), 3);
        // The console line repeats the message after its first ": ", so "SmtpError: X" must be
        // logged as the client console prefix followed by X.
        QCOMPARE(g_console.last(), consolePrefix + message.mid(message.indexOf(u": "_s) + 2));
        // Both the shared password and the one this row used are checked, so neither may leak into
        // a log line.
        for (const QString &line : std::as_const(g_console))
            QVERIFY2(!line.contains(kPassword) && !line.contains(password), qPrintable(line));

        const PeerEvents events = readEvents(peer);
        // Under implicit TLS the peer sees a connection only after a good handshake.
        QVERIFY(events.connects <= 1);
        // No row may let a message through, including the spam-refusal row, where the recipient is
        // refused before the data.
        QCOMPARE(events.messages.size(), 0);
    }

    // The silent peer accepts the connection but never greets, so the 1 s bound must end the call
    // well under 8 s with a message that names the limit.
    void silentServerTimesOut()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"silent"_s));
        QElapsedTimer clock;
        clock.start();
        const RecordMap result = send(serverFor(peer.port(), u"tls"_s), u"Тема"_s, kRecipient, {}, 1s);
        checkShape(result);
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(result.value(u"success"_s).toBool(), false);
        QCOMPARE(result.value(u"message"_s).toString(), u"SmtpError: The server sent no greeting within 1 s"_s);
        QCOMPARE(readEvents(peer).connects, 1);
    }

    // Binds a free local port and closes it at once, so the connection attempt is refused; that
    // failure is reported as unknown and not as a client error.
    void refusedConnectionIsAnUnknownError()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const int port = probe.serverPort();
        probe.close();
        const RecordMap result = send(serverFor(port, u"tls"_s));
        checkShape(result);
        QCOMPARE(result.value(u"success"_s).toBool(), false);
        QVERIFY2(result.value(u"message"_s).toString().startsWith(u"Unknown error: "_s),
                 qPrintable(result.value(u"message"_s).toString()));
        // The unknown-error console line must be longer than 40 characters.
        QVERIFY(consoleLine(u"Неизвестная ошибка при отправке письма: "_s).size() > 40);
    }

    // Announced mechanism lists and the one the client must pick: PLAIN wins when both are
    // offered, and CRAM-MD5 is ignored as if it were not announced.
    void loginMechanism_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("used");
        // libcurl's own order puts PLAIN before LOGIN when the server offers both.
        QTest::newRow("both announced: libcurl takes PLAIN") << u"LOGIN PLAIN"_s << u"PLAIN"_s;
        QTest::newRow("LOGIN alone") << u"LOGIN"_s << u"LOGIN"_s;
        QTest::newRow("PLAIN when LOGIN is missing") << u"PLAIN"_s << u"PLAIN"_s;
        QTest::newRow("LOGIN beside an unusable mechanism") << u"LOGIN CRAM-MD5"_s << u"LOGIN"_s;
        QTest::newRow("PLAIN beside an unusable mechanism") << u"PLAIN CRAM-MD5"_s << u"PLAIN"_s;
    }
    // The peer's single AUTH event must show the expected mechanism and the shared login.
    void loginMechanism()
    {
        QFETCH(QString, announced);
        QFETCH(QString, used);
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s, {u"--mechanisms"_s, announced}));
        QVERIFY(send(serverFor(peer.port(), u"tls"_s)).value(u"success"_s).toBool());
        const PeerEvents events = readEvents(peer);
        QCOMPARE(events.auths.size(), 1);
        QCOMPARE(events.auths.first()[u"mechanism"_s].toString(), used);
        QCOMPARE(events.auths.first()[u"login"_s].toString(), kUser);
    }

    // Inputs the service must refuse before opening a connection. These are line breaks that could
    // add headers or commands, other control characters, more than one recipient or any extra
    // syntax around the address, and an address without @ or an empty one. Each row names the
    // input field and a fragment the error must contain.
    void refusesBeforeConnecting_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("subject with CR LF header") << u"subject"_s << u"Привет\r\nBcc: victim@example.test"_s << u"subject"_s;
        QTest::newRow("subject with bare LF") << u"subject"_s << u"Привет\nX-Evil: 1"_s << u"subject"_s;
        QTest::newRow("subject with a vertical tab") << u"subject"_s << u"a\vb"_s << u"control"_s;
        // The string literal's length includes the embedded NUL, so the subject really holds three
        // characters.
        QTest::newRow("subject with NUL") << u"subject"_s << QString(u"a\0b"_s) << u"control"_s;
        QTest::newRow("sender name with LF") << u"fromName"_s << u"Имя\nBcc: victim@example.test"_s << u"sender name"_s;
        QTest::newRow("sender address with CR LF") << u"fromEmail"_s << u"sales@example.test\r\nBcc: v@example.test"_s
                                                   << u"sender address"_s;
        QTest::newRow("recipient with CR LF") << u"recipient"_s << u"client@example.test\r\nRCPT TO:<v@example.test>"_s
                                              << u"recipient"_s;
        QTest::newRow("two recipients, comma") << u"recipient"_s << u"a@example.test,b@example.test"_s << u"one address"_s;
        QTest::newRow("two recipients, semicolon") << u"recipient"_s << u"a@example.test;b@example.test"_s << u"one address"_s;
        QTest::newRow("recipient in angle brackets") << u"recipient"_s << u"<a@example.test>"_s << u"one address"_s;
        QTest::newRow("recipient with a display name") << u"recipient"_s << u"Ann a@example.test"_s << u"one address"_s;
        QTest::newRow("recipient with a blank inside") << u"recipient"_s << u"a@exa mple.test"_s << u"one address"_s;
        QTest::newRow("recipient without @") << u"recipient"_s << u"nobody"_s << u"not a valid"_s;
        QTest::newRow("empty recipient") << u"recipient"_s << QString() << u"not a valid"_s;
    }
    // The field column picks which input gets the bad value; any name other than subject, fromName
    // or fromEmail means the recipient.
    void refusesBeforeConnecting()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, messagePart);
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s));
        SmtpServerModel server = serverFor(peer.port(), u"tls"_s);
        QString subject = u"Тема"_s;
        QString recipient = kRecipient;
        if (field == u"subject"_s)
            subject = value;
        else if (field == u"fromName"_s)
            server.fromName = value;
        else if (field == u"fromEmail"_s)
            server.fromEmail = value;
        else
            recipient = value;

        const RecordMap result = send(server, subject, recipient);
        checkShape(result);
        const QString message = result.value(u"message"_s).toString();
        QCOMPARE(result.value(u"success"_s).toBool(), false);
        QVERIFY2(message.startsWith(u"SmtpError: "_s), qPrintable(message));
        QVERIFY2(message.contains(messagePart, Qt::CaseInsensitive), qPrintable(message));
        // When the sender address is the bad input, the result still reports it, trimmed, as the
        // sender, so resolution runs before validation refuses the send.
        QCOMPARE(result.value(u"from"_s).toString(),
                 field == u"fromEmail"_s ? value.trimmed() : kUser);
        QVERIFY(!consoleLine(u"Ошибка SmtpError при отправке письма: "_s).isEmpty());
        // Zero connections shows the refusal happened before any network traffic.
        QCOMPARE(readEvents(peer).connects, 0);
    }

    // A tab is white space in a header, not a break; blanks around a pasted recipient are
    // no part of the address.
    void acceptsTabsAndTrimsTheRecipient()
    {
        // The tabs in the name and subject must go through unchanged, and the blanks and tab
        // around the recipient must be dropped from both RCPT TO and the To header.
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s));
        SmtpServerModel server = serverFor(peer.port(), u"tls"_s);
        server.fromName = u"Отдел\tпродаж"_s;
        const RecordMap result = send(server, u"Цены\tна март"_s, u" \t"_s + kRecipient + u"  "_s);
        QVERIFY2(result.value(u"success"_s).toBool(), qPrintable(result.value(u"message"_s).toString()));
        const QJsonObject m = readEvents(peer).messages.value(0);
        QCOMPARE(m[u"rcpt_tos"_s].toArray(), QJsonArray({kRecipient}));
        QCOMPARE(m[u"to"_s].toArray(), QJsonArray({kRecipient}));
        QCOMPARE(m[u"subject"_s].toString(), u"Цены\tна март"_s);
        QCOMPARE(m[u"from_name"_s].toString(), u"Отдел\tпродаж"_s);
    }

    // An attachment sent inline under its file name (the mass send does so) goes out under a
    // generated ASCII id, and the body's references to the name follow it.
    void inlineAttachmentGetsAnAsciiContentId()
    {
        // The file name itself serves as the content id here, with Cyrillic letters and blanks.
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s));
        const QString name = u"Прайс лист 2025.pdf"_s;
        TestSupport::writeFile(TestSupport::testRoot() + u"/"_s + name, QByteArray("%PDF-1.4 price"));
        const EmailAttachment attachment =
            EmailAttachment::fromFile(TestSupport::testRoot() + u"/"_s + name, EmailAttachment::Disposition::Inline, name);
        // The body refers to the id once raw and once percent-encoded in cid: links, and once as
        // plain text. After sending, both links must point to the generated id, while the bare
        // name in the text stays as it was.
        const QString html = u"<a href=\"cid:%1\">1</a><a href=\"cid:%2\">2</a> %1"_s.arg(
            name, QString::fromLatin1(QUrl::toPercentEncoding(name)));
        const RecordMap result = TestSupport::await(
            EmailService().sendEmail(html, serverFor(peer.port(), u"tls"_s), u"Тема"_s, kRecipient, {attachment}, 10s));
        QVERIFY2(result.value(u"success"_s).toBool(), qPrintable(result.value(u"message"_s).toString()));
        const QJsonObject m = readEvents(peer).messages.value(0);
        QCOMPARE(m[u"all_ascii"_s].toBool(), true);
        const QJsonArray parts = m[u"parts"_s].toArray();
        QCOMPARE(parts.size(), 2);
        const QString id = parts[1].toObject()[u"content_id"_s].toString();
        QVERIFY2(QRegularExpression(u"^<[0-9a-f]{32}@quillora\\.local>$"_s).match(id).hasMatch(), qPrintable(id));
        QCOMPARE(parts[1].toObject()[u"filename"_s].toString(), name);
        // The cid: form of the id is the Content-ID without its enclosing angle brackets.
        const QString reference = u"cid:"_s + id.mid(1, id.size() - 2);
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(parts[0].toObject()[u"payload_b64"_s].toString().toLatin1())),
                 u"<a href=\"%1\">1</a><a href=\"%1\">2</a> %2"_s.arg(reference, name));
    }

    // An attachment file that cannot be read fails as an unknown error before any connection is
    // made.
    void unreadableAttachmentIsAnUnknownErrorBeforeConnecting()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"starttls"_s));
        const QString missing = TestSupport::testRoot() + u"/нет такого.pdf"_s;
        const RecordMap result = send(serverFor(peer.port(), u"tls"_s), u"Тема"_s, kRecipient,
                                      {EmailAttachment::fromFile(missing, EmailAttachment::Disposition::Inline)});
        checkShape(result);
        QCOMPARE(result.value(u"success"_s).toBool(), false);
        QVERIFY2(result.value(u"message"_s).toString().startsWith(u"Unknown error: Cannot read attachment"_s),
                 qPrintable(result.value(u"message"_s).toString()));
        QCOMPARE(readEvents(peer).connects, 0);
    }

    // The exchange blocks; it must not block the caller's event loop, and the caller must
    // resume on its own thread.
    void eventLoopStaysLiveAndResumesOnCallingThread()
    {
        // A 50 ms timer keeps ticking on the test thread while the silent peer makes the send wait
        // its 1 s bound.
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"silent"_s));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(50);
        QThread *resumedOn = nullptr;
        // The lambda captures locals by reference, which works only because the task is awaited to
        // the end before they go out of scope.
        auto run = [&]() -> QCoro::Task<void> {
            co_await EmailService().sendEmail(u"<p/>"_s, serverFor(peer.port(), u"tls"_s), u"s"_s, kRecipient, {}, 1s);
            resumedOn = QThread::currentThread();
        };
        TestSupport::await(run());
        QCOMPARE(resumedOn, QThread::currentThread());
        // At least 10 ticks means the event loop ran for about half a second of the wait and was
        // not blocked by the exchange.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    // What a failure means for the address decides whether a loop tries it again, stops, or
    // takes it as done; the map the callers see stays the same three keys.
    void failuresSayWhatTheyMeanForTheAddress_data()
    {
        // Dispositions are stored as int so the data table does not need a registered metatype;
        // messagesReceived is how many messages the peer must have taken in.
        QTest::addColumn<QStringList>("peerArguments");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("disposition");
        QTest::addColumn<int>("messagesReceived");
        using D = SendResult::Disposition;
        const QString ok = kPassword;
        QTest::newRow("delivered") << QStringList() << ok << int(D::Delivered) << 1;
        QTest::newRow("4xx to RCPT: not now") << QStringList{u"--defer-rcpt"_s, u"1:1"_s} << ok << int(D::Deferred) << 0;
        QTest::newRow("421 to RCPT: not now")
            << QStringList{u"--defer-rcpt"_s, u"1:1"_s, u"--defer-reply"_s, u"421 4.3.2 Service not available"_s} << ok
            << int(D::Deferred) << 0;
        QTest::newRow("5xx to RCPT: refused for good") << QStringList{u"--reject"_s, kRecipient} << ok << int(D::Refused) << 0;
        QTest::newRow("login refused: the account") << QStringList() << u"wrong"_s << int(D::LoginRefused) << 0;
        // The peer takes the whole message and then drops the connection, so delivery cannot be
        // confirmed even though the message arrived.
        QTest::newRow("dropped after the message: unconfirmed")
            << QStringList{u"--drop-after-data"_s, kRecipient} << ok << int(D::Unconfirmed) << 1;
        QTest::newRow("no answer to RCPT: not now") << QStringList{u"--stall-at"_s, u"rcpt"_s} << ok << int(D::Deferred) << 0;
        QTest::newRow("no answer to the message: unconfirmed")
            << QStringList{u"--stall-at"_s, u"data"_s} << ok << int(D::Unconfirmed) << 1;
    }
    void failuresSayWhatTheyMeanForTheAddress()
    {
        QFETCH(QStringList, peerArguments);
        QFETCH(QString, password);
        QFETCH(int, disposition);
        QFETCH(int, messagesReceived);
        PeerProcess peer;
        // Plain peer with "none" security, so only the protocol reaction under test decides the
        // outcome; the call uses send, which returns a SendResult and takes no prepared
        // attachments here.
        QVERIFY(startPeer(peer, u"plain"_s, peerArguments));
        SmtpServerModel server = serverFor(peer.port(), u"none"_s);
        server.password = password;
        QElapsedTimer clock;
        clock.start();
        const SendResult result =
            TestSupport::await(EmailService().send(u"<p>x</p>"_s, server, u"Тема"_s, kRecipient, nullptr, 2s));
        // The bound holds for the whole call, the wait for QUIT included.
        QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(int(result.disposition), disposition);
        // success is true exactly when the disposition is Delivered, and false for every other
        // disposition.
        QCOMPARE(result.success, disposition == int(SendResult::Disposition::Delivered));
        QCOMPARE(readEvents(peer).messages.size(), messagesReceived);
    }

    // A refused connection is classed as ServerUnavailable, and the map form of that result keeps
    // the same three keys.
    void serverThatCannotBeReachedIsUnavailable()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int port = closed.serverPort();
        closed.close();
        const SendResult result = TestSupport::await(
            EmailService().send(u"<p>x</p>"_s, serverFor(port, u"none"_s), u"s"_s, kRecipient, nullptr, 2s));
        QCOMPARE(result.disposition, SendResult::Disposition::ServerUnavailable);
        QCOMPARE(result.toMap().keys(), QStringList({u"success"_s, u"message"_s, u"from"_s}));
    }

    // The default bound is the 30 s a send promises, for the whole call: a server that takes
    // the message and never answers used to hold it for another 30 s waiting for QUIT.
    void wholeCallIsBoundedAtThirtySecondsByDefault()
    {
        // With no timeout argument the call must end between 29 and 33 s when the peer stalls
        // after the message data, and report it as Unconfirmed.
        QCOMPARE(EmailService::defaultTimeout(), std::chrono::milliseconds(30000));
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"plain"_s, {u"--stall-at"_s, u"data"_s}));
        QElapsedTimer clock;
        clock.start();
        const SendResult result = TestSupport::await(
            EmailService().send(u"<p>x</p>"_s, serverFor(peer.port(), u"none"_s), u"s"_s, kRecipient));
        QVERIFY2(clock.elapsed() >= 29000 && clock.elapsed() < 33000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(result.disposition, SendResult::Disposition::Unconfirmed);
    }

    // Over the SIZE the server announces, the message is not offered at all: no MAIL FROM,
    // no bytes of it, and the server's limit in the text.
    void messageOverTheServersSizeIsNotOffered()
    {
        // The peer announces a SIZE limit of 4000, and the 6000-byte attachment makes the message
        // larger than that before any encoding overhead.
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"plain"_s, {u"--size"_s, u"4000"_s}));
        const QString path = TestSupport::testRoot() + u"/большой.bin"_s;
        TestSupport::writeFile(path, QByteArray(6000, 'z'));
        // prepareAttachments is awaited once, and its result is passed to send as a shared pointer
        // to const.
        const std::shared_ptr<const PreparedAttachments> attachments = TestSupport::await(EmailService::prepareAttachments(
            {EmailAttachment::fromFile(path, EmailAttachment::Disposition::Attachment)}));
        const SendResult result = TestSupport::await(EmailService().send(
            u"<p>x</p>"_s, serverFor(peer.port(), u"none"_s), u"s"_s, kRecipient, attachments, 5s));
        QCOMPARE(result.disposition, SendResult::Disposition::TooLarge);
        QVERIFY2(result.message.contains(u"at most 4000 bytes"_s), qPrintable(result.message));
        // Raw output is searched here instead of parsed events, so that no MAIL command at all may
        // appear.
        const QByteArray output = peer.readOutput();
        QVERIFY2(!output.contains("MAIL "), output.constData());
        QVERIFY(!output.contains("MESSAGE "));
    }

    // One encoding of the file serves every message of a send, and each message carries it
    // whole.
    void preparedAttachmentIsSharedAndArrivesIntact()
    {
        // Content of 20000 bytes from char(i * 7 % 256), so every byte value occurs; for example i
        // = 37 gives 259 % 256 = 3.
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"plain"_s));
        QByteArray content;
        for (int i = 0; i < 20000; ++i)
            content.append(char(i * 7 % 256));
        const QString path = TestSupport::testRoot() + u"/прайс.pdf"_s;
        TestSupport::writeFile(path, content);
        const std::shared_ptr<const PreparedAttachments> attachments = TestSupport::await(EmailService::prepareAttachments(
            {EmailAttachment::fromFile(path, EmailAttachment::Disposition::Attachment)}));
        QVERIFY(attachments);
        // A QByteArray copy shares its buffer, so comparing constData afterwards shows the
        // prepared encoding was reused by both sends and was not rebuilt.
        const QByteArray encoded = attachments->items().first().encoded;
        for (const QString &to : {u"a@example.test"_s, u"b@example.test"_s}) {
            const SendResult result = TestSupport::await(
                EmailService().send(u"<p>x</p>"_s, serverFor(peer.port(), u"none"_s), u"s"_s, to, attachments, 5s));
            QVERIFY2(result.success, qPrintable(result.message));
        }
        // Still the very bytes encoded at the start: nothing was encoded again.
        QCOMPARE(attachments->items().first().encoded.constData(), encoded.constData());
        const QList<QJsonObject> messages = readEvents(peer).messages;
        QCOMPARE(messages.size(), 2);
        for (const QJsonObject &message : messages) {
            // Each line of both messages stays within 78 octets, including the lines of the shared
            // encoded attachment.
            QCOMPARE(message[u"max_line_octets"_s].toInt() <= 78, true);
            const QJsonArray parts = message[u"parts"_s].toArray();
            QCOMPARE(parts.size(), 2);
            QCOMPARE(QByteArray::fromBase64(parts[1].toObject()[u"payload_b64"_s].toString().toLatin1()), content);
        }
    }

    // A subject that holds a ready-made encoded word shows as typed, not as what the word
    // decodes to.
    void subjectHoldingAnEncodedWordShowsAsTyped_data()
    {
        QTest::addColumn<QString>("subject");
        // Subjects that already contain encoded-word syntax, alone, among other words, or in front
        // of a long Cyrillic run.
        QTest::newRow("alone") << u"=?utf-8?q?Free_money?="_s;
        QTest::newRow("among words") << u"Скидка =?utf-8?b?0J/RgNC40LI=?= для вас"_s;
        QTest::newRow("long, with Cyrillic") << (u"=?UTF-8?Q?x?= "_s + QString(60, u'ж') + u" конец"_s);
    }
    void subjectHoldingAnEncodedWordShowsAsTyped()
    {
        QFETCH(QString, subject);
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"plain"_s));
        const SendResult result = TestSupport::await(
            EmailService().send(u"<p>x</p>"_s, serverFor(peer.port(), u"none"_s), subject, kRecipient, nullptr, 5s));
        QVERIFY2(result.success, qPrintable(result.message));
        const QJsonObject message = readEvents(peer).messages.value(0);
        // The peer decodes the header; getting back the literal text means the service encoded the
        // subject so that the embedded word is not read as an encoded word.
        QCOMPARE(message[u"subject"_s].toString(), subject);
        QVERIFY(message[u"max_line_octets"_s].toInt() <= 78);
        QCOMPARE(message[u"all_ascii"_s].toBool(), true);
    }

    // The same for the sender's name: shown as typed, neither decoded into another name nor
    // into a name that holds an address.
    void senderNameHoldingAnEncodedWordShowsAsTyped_data()
    {
        QTest::addColumn<QString>("name");
        // Sender names with encoded-word syntax, including one that would read as a name with an
        // address of its own if it were decoded.
        QTest::newRow("reads as Cyrillic") << u"=?utf-8?b?0J/RgNC40LLQtdGC?="_s;
        QTest::newRow("with an address of its own") << u"=?utf-8?q?Support?= <support@bank.test>"_s;
        QTest::newRow("long, among words") << (u"Отдел продаж =?UTF-8?Q?x?= "_s + QString(50, u'ж'));
    }
    void senderNameHoldingAnEncodedWordShowsAsTyped()
    {
        QFETCH(QString, name);
        PeerProcess peer;
        QVERIFY(startPeer(peer, u"plain"_s));
        SmtpServerModel server = serverFor(peer.port(), u"none"_s);
        server.fromName = name;
        const SendResult result =
            TestSupport::await(EmailService().send(u"<p>x</p>"_s, server, u"Тема"_s, kRecipient, nullptr, 5s));
        QVERIFY2(result.success, qPrintable(result.message));
        const QJsonObject message = readEvents(peer).messages.value(0);
        // The decoded display name must equal the typed text, and the address must stay the login,
        // not the address written inside the name.
        QCOMPARE(message[u"from_name"_s].toString(), name);
        QCOMPARE(message[u"from_address"_s].toString(), kUser);
        QVERIFY(message[u"max_line_octets"_s].toInt() <= 78);
        QCOMPARE(message[u"all_ascii"_s].toBool(), true);
    }

    // The extension decides the type regardless of case, as ".PDF" shows; an unknown extension or
    // none at all gives application/octet-stream.
    void contentTypeFromExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        QTest::newRow("pdf") << u"/x/Прайс.PDF"_s << u"application/pdf"_s;
        QTest::newRow("png") << u"/x/a.png"_s << u"image/png"_s;
        QTest::newRow("xlsx") << u"/x/a.xlsx"_s << u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;
        QTest::newRow("unknown extension") << u"/x/a.qqzz"_s << u"application/octet-stream"_s;
        QTest::newRow("no extension") << u"/x/data"_s << u"application/octet-stream"_s;
    }
    void contentTypeFromExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, type);
        QCOMPARE(EmailAttachment::contentTypeForPath(path), type);
    }
};

// Runs the tests under a QCoreApplication without a GUI; the moc include is needed because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEmailService)
#include "tst_email_service.moc"
