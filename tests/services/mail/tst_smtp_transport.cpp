#include "peer_process.h"
#include "services/mail/send_result.h"
#include "services/mail/smtp_client_error.h"
#include "services/mail/smtp_transport.h"
#include "services/mail/smtp_transport_error.h"
#include "test_certificates.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kUser = u"sender@example.test"_s;
const QString kPassword = u"peer-secret"_s;
const QString kRecipient = u"client@example.test"_s;

using D = SendResult::Disposition;

struct Attempt {
    D disposition = D::Delivered;
    QString text;
};

// A small message whose lines starting with a dot go out with a second one: the count of what
// reaches the server must take that into account.
QByteArray smallMessage()
{
    return "From: <sender@example.test>\r\nTo: <client@example.test>\r\nSubject: s\r\n\r\n"
           "Hello\r\n.\r\n..twice\r\n.end\r\n";
}

// Far more than the connection holds while the peer reads nothing (its window is small).
QByteArray bigMessage()
{
    QByteArray message = smallMessage();
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    message.reserve(8 * 1024 * 1024 + line.size());
    while (message.size() < 8 * 1024 * 1024)
        message.append(line);
    return message;
}

int messagesReceived(PeerProcess &peer)
{
    int count = 0;
    for (const QByteArray &line : peer.readOutput().split('\n')) {
        if (line.startsWith("MESSAGE "))
            ++count;
    }
    return count;
}

} // namespace

class TestSmtpTransport : public QObject {
    Q_OBJECT

    QTemporaryDir m_certs;

private slots:
    void initTestCase()
    {
        QVERIFY(m_certs.isValid());
        QVERIFY(TestCertificates::makeCa(m_certs.path(), u"peer"_s));
        SmtpTransport::setCaFileForTesting(m_certs.filePath(u"peer-ca.pem"_s));
    }

    // Every step of the exchange, answered each way a server can: what the message came to.
    // Only the reply to the final dot decides it; a connection that ends before the final dot
    // went out leaves it to another try, after it the message may have arrived.
    void everyStepAndEveryAnswer_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("disposition");
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("big");
        QTest::addColumn<bool>("tls"); // STARTTLS, as the starttls rows always are
        QTest::addColumn<bool>("implicit"); // TLS from the first byte

        const auto rows = [](const QString &step, const QList<std::pair<QString, D>> &answers, int received) {
            for (const auto &[answer, disposition] : answers) {
                QTest::addRow("%s: %s", qPrintable(step), qPrintable(answer))
                    << step << answer << int(disposition) << received << false << false << false;
            }
        };
        const auto lost = [](D disposition) {
            return QList<std::pair<QString, D>>{{u"close"_s, disposition}, {u"reset"_s, disposition}, {u"silence"_s, disposition}};
        };
        QTest::newRow("every step answered as it should") << QString() << QString() << int(D::Delivered) << 1 << false
                                                          << false << false;
        rows(u"greeting"_s, {{u"421 4.3.2 Service not available"_s, D::Deferred}, {u"554 5.3.2 No service here"_s, D::ServerUnavailable}}, 0);
        rows(u"greeting"_s, lost(D::Deferred), 0);
        rows(u"ehlo"_s, {{u"421 4.3.2 Closing"_s, D::Deferred}, {u"550 5.7.1 Go away"_s, D::ServerUnavailable}}, 0);
        rows(u"ehlo"_s, lost(D::Deferred), 0);
        rows(u"starttls"_s, {{u"454 4.7.0 TLS not available now"_s, D::Deferred}, {u"554 5.7.3 TLS refused"_s, D::ServerUnavailable}}, 0);
        rows(u"starttls"_s, lost(D::Deferred), 0);
        rows(u"auth"_s, {{u"454 4.7.0 Temporary authentication failure"_s, D::Deferred},
                         {u"535 5.7.8 Authentication credentials invalid"_s, D::LoginRefused}}, 0);
        rows(u"auth"_s, lost(D::Deferred), 0);
        // A sender the server will not take fails every address alike.
        rows(u"mail"_s, {{u"451 4.3.0 Try again later"_s, D::Deferred}, {u"553 5.7.1 Sender not allowed"_s, D::ServerUnavailable}}, 0);
        rows(u"mail"_s, lost(D::Deferred), 0);
        rows(u"rcpt"_s, {{u"450 4.2.0 Mailbox busy"_s, D::Deferred}, {u"550 5.1.1 No such user"_s, D::Refused}}, 0);
        rows(u"rcpt"_s, lost(D::Deferred), 0);
        rows(u"data"_s, {{u"250 2.0.0 Not what DATA gets"_s, D::Deferred}, {u"451 4.3.0 Try again later"_s, D::Deferred},
                         {u"554 5.7.1 No more today"_s, D::Refused}}, 0);
        rows(u"data"_s, lost(D::Deferred), 0);
        // 354, then the connection ends before the server read the message: reset at once
        // (libcurl may well have written all of it, dot included, by then), or after three
        // lines of a message too large to have gone out whole.
        rows(u"message"_s, {{u"reset"_s, D::Deferred}}, 0);
        QTest::newRow("message: close after three lines") << u"message"_s << u"close"_s << int(D::Deferred) << 0 << true
                                                          << false << false;
        QTest::newRow("message: reset, large message") << u"message"_s << u"reset"_s << int(D::Deferred) << 0 << true
                                                       << false << false;
        QTest::newRow("message: silence while it goes out") << u"message"_s << u"silence"_s << int(D::Deferred) << 0
                                                            << true << false << false;
        rows(u"end"_s, {{u"250 2.0.0 Queued as 42"_s, D::Delivered}, {u"452 4.3.1 Insufficient system storage"_s, D::Deferred},
                        {u"554 5.7.1 Message rejected as spam"_s, D::Refused}}, 1);
        // The verdict as servers spell it: over several lines, with a line that is no reply
        // before it, or a 421 that also ends the session.
        rows(u"end"_s, {{u"250-2.0.0 Queued\r\n250 2.0.0 as 42"_s, D::Delivered},
                        {u"Checking your message\r\n250 2.0.0 Queued as 42"_s, D::Delivered},
                        {u"2500 garbled\r\n250 2.0.0 Queued as 42"_s, D::Delivered},
                        {u"554-5.7.1 Rejected as spam\r\n554 5.7.1 see the policy"_s, D::Refused},
                        {u"421 4.3.2 Shutting down"_s, D::Deferred}}, 1);
        // After the final dot: closed or silent, the server may have kept the message; a
        // reset abandons it.
        rows(u"end"_s, {{u"close"_s, D::Unconfirmed}, {u"silence"_s, D::Unconfirmed}, {u"reset"_s, D::Deferred}}, 1);
        // The same through TLS, where libcurl reads through OpenSSL.
        QTest::newRow("end over TLS: close") << u"end"_s << u"close"_s << int(D::Unconfirmed) << 1 << false << true << false;
        QTest::newRow("end over TLS: reset") << u"end"_s << u"reset"_s << int(D::Deferred) << 1 << false << true << false;
        QTest::newRow("end over TLS: 554") << u"end"_s << u"554 5.7.1 Message rejected as spam"_s << int(D::Refused) << 1
                                           << false << true << false;
        // Through TLS from the first byte.
        QTest::newRow("implicit TLS: every step as it should") << QString() << QString() << int(D::Delivered) << 1 << false
                                                               << false << true;
        QTest::newRow("implicit TLS, end: close") << u"end"_s << u"close"_s << int(D::Unconfirmed) << 1 << false << false << true;
        QTest::newRow("implicit TLS, end: reset") << u"end"_s << u"reset"_s << int(D::Deferred) << 1 << false << false << true;
        QTest::newRow("implicit TLS, end: 452") << u"end"_s << u"452 4.3.1 Insufficient system storage"_s << int(D::Deferred) << 1
                                                << false << false << true;
        QTest::newRow("implicit TLS, message: reset") << u"message"_s << u"reset"_s << int(D::Deferred) << 0 << true << false
                                                      << true;
        // The verdict in two packets, and a server that gives it before it read the message:
        // the reply the client reads after its final dot is still that verdict.
        rows(u"end"_s, {{u"split:250 2.0.0 Queued as 42"_s, D::Delivered}, {u"split:554 5.7.1 Message rejected as spam"_s, D::Refused}}, 1);
        rows(u"message"_s, {{u"554 5.7.1 Not from you"_s, D::Refused}, {u"452 4.3.1 Insufficient system storage"_s, D::Deferred},
                            {u"250 2.0.0 Taken before it came"_s, D::Delivered}}, 0);
        rows(u"quit"_s, {{u"221 2.0.0 Bye"_s, D::Delivered}, {u"421 4.3.2 Shutting down"_s, D::Delivered},
                         {u"554 5.0.0 No"_s, D::Delivered}}, 1);
        rows(u"quit"_s, lost(D::Delivered), 1);
    }
    void everyStepAndEveryAnswer()
    {
        QFETCH(QString, step);
        QFETCH(QString, answer);
        QFETCH(int, disposition);
        QFETCH(int, received);
        QFETCH(bool, big);
        QFETCH(bool, tls);
        QFETCH(bool, implicit);

        tls = tls || step == u"starttls"_s;
        QStringList arguments{u"--mode"_s, implicit ? u"implicit"_s : tls ? u"starttls"_s : u"plain"_s,
                              u"--user"_s, kUser, u"--password"_s, kPassword};
        if (tls || implicit)
            arguments += {u"--cert"_s, m_certs.filePath(u"peer-server.pem"_s), u"--key"_s, m_certs.filePath(u"peer-server.key"_s)};
        if (!step.isEmpty())
            arguments += {u"--at"_s, step, u"--answer"_s, answer};
        PeerProcess peer;
        QVERIFY2(peer.start(u"smtp_peer.py"_s, arguments), qPrintable(peer.errorText()));

        // The silent rows wait out this bound, so it is short.
        const SmtpTransport transport(u"127.0.0.1"_s, peer.port(),
                                      implicit ? SmtpTransport::Security::ImplicitTls
                                      : tls    ? SmtpTransport::Security::StartTlsRequired
                                               : SmtpTransport::Security::StartTlsIfOffered,
                                      kUser, kPassword, 1s);
        const QByteArray message = big ? bigMessage() : smallMessage();
        Attempt attempt;
        try {
            attempt.text = transport.send(kUser, kRecipient, message);
        } catch (const SmtpClientError &error) {
            attempt = {error.disposition(), error.message()};
        } catch (const SmtpTransportError &error) {
            attempt = {error.disposition(), error.message()};
        }
        QVERIFY2(int(attempt.disposition) == disposition,
                 qPrintable(SendResult::dispositionName(attempt.disposition) + u": "_s + attempt.text));
        // A reply that decided the message is quoted in what the caller gets.
        const QString reply = answer.startsWith(u"split:"_s) ? answer.mid(6) : answer;
        const bool refusal = reply.startsWith(u'4') || reply.startsWith(u'5');
        if ((refusal && disposition != int(D::Delivered)) || (step == u"end"_s && reply.startsWith(u'2')))
            QVERIFY2(attempt.text.contains(reply.section(u"\r\n"_s, -1)), qPrintable(attempt.text));
        QCOMPARE(messagesReceived(peer), received);
    }
};

QTEST_GUILESS_MAIN(TestSmtpTransport)
#include "tst_smtp_transport.moc"
