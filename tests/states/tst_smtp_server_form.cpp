/*
 * Pins the behaviour of SmtpServerForm, the editable text form for an SMTP server record. It
 * covers how an encryption label is normalised, how port text is parsed or refused with an
 * AppError, which fields count as required, and how toServer and fromServer convert between form
 * and SmtpServer. Most cases start from filledForm() and change one thing. A round trip through
 * fromServer and then toServer is checked to save the same encryption label that was shown.
 */
#include "platform/app_error.h"
#include "states/smtp_server_form.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// Every field holds a valid value, including port "465" and encryption "SSL", so a test that
// clears or changes one field sees only that field's effect; later comparisons expect these values
// back.
SmtpServerForm filledForm()
{
    SmtpServerForm form;
    form.name = u"Яндекс"_s;
    form.host = u"smtp.yandex.ru"_s;
    form.port = u"465"_s;
    form.username = u"user@yandex.ru"_s;
    form.password = u"s3cret"_s;
    form.fromEmail = u"user@yandex.ru"_s;
    form.fromName = u"Отдел продаж"_s;
    form.encryption = u"SSL"_s;
    return form;
}

} // namespace

class TestSmtpServerForm : public QObject {
    Q_OBJECT

private slots:
    void normalizeEncryption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Known labels match case-insensitively and come back in their canonical spelling, and a
        // null or empty value means None. Anything else falls back to TLS, even a known label with
        // a leading blank or a Russian label.
        QTest::newRow("ssl lower") << u"ssl"_s << u"SSL"_s;
        QTest::newRow("ssl mixed") << u"sSl"_s << u"SSL"_s;
        QTest::newRow("SSL") << u"SSL"_s << u"SSL"_s;
        QTest::newRow("starttls mixed") << u"StartTLS"_s << u"STARTTLS"_s;
        QTest::newRow("tls") << u"tls"_s << u"TLS"_s;
        QTest::newRow("none") << u"none"_s << u"None"_s;
        QTest::newRow("None") << u"NONE"_s << u"None"_s;
        QTest::newRow("empty") << QString() << u"None"_s;
        QTest::newRow("empty text") << u""_s << u"None"_s;
        QTest::newRow("unknown") << u"ssl/tls"_s << u"TLS"_s;
        QTest::newRow("padded is not trimmed") << u" ssl"_s << u"TLS"_s;
        QTest::newRow("russian label") << u"Нет"_s << u"TLS"_s;
    }
    void normalizeEncryption()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // normalizeEncryptionValue is static, so no form is built for these rows.
        QCOMPARE(SmtpServerForm::normalizeEncryptionValue(value), expected);
    }

    void parsePort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected"); // -1: refused
        // Only whole decimal numbers in 1..65535 pass, and surrounding blanks are allowed, as "
        // 587 " shows. Zero, signs, the twenty-digit overflow, trailing letters, decimals, hex
        // prefixes and blank text are all refused.
        QTest::newRow("465") << u"465"_s << qint64(465);
        QTest::newRow("lowest") << u"1"_s << qint64(1);
        QTest::newRow("highest") << u"65535"_s << qint64(65535);
        QTest::newRow("surrounding blanks") << u" 587 "_s << qint64(587);
        QTest::newRow("zero") << u"0"_s << qint64(-1);
        QTest::newRow("negative") << u"-25"_s << qint64(-1);
        QTest::newRow("too large") << u"65536"_s << qint64(-1);
        QTest::newRow("huge") << u"99999999999999999999"_s << qint64(-1);
        QTest::newRow("letters") << u"abc"_s << qint64(-1);
        QTest::newRow("digits then letters") << u"465a"_s << qint64(-1);
        QTest::newRow("decimal") << u"465.0"_s << qint64(-1);
        QTest::newRow("hex") << u"0x1d1"_s << qint64(-1);
        QTest::newRow("blanks only") << u"   "_s << qint64(-1);
        QTest::newRow("empty") << u""_s << qint64(-1);
    }
    void parsePort()
    {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        // A positive expectation is a port that must parse to that number. Every refused row must
        // instead throw an AppError whose message is exactly portErrorText() and names the upper
        // bound 65535.
        if (expected > 0) {
            QCOMPARE(SmtpServerForm::parsePort(text), expected);
            return;
        }
        try {
            SmtpServerForm::parsePort(text);
            // Reached only if parsePort returned normally, which for a refused row is a failure.
            QFAIL("port accepted");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), SmtpServerForm::portErrorText());
            QVERIFY(error.message().contains(u"65535"_s));
        }
    }

    void requiredFields_data()
    {
        QTest::addColumn<QString>("emptied");
        QTest::addColumn<bool>("expected");
        // Name, host, port and sender address are required, while user name, password and sender
        // name may be empty. The last row shows that a one-blank name still passes, so the check
        // is for emptiness, not trimmed emptiness.
        QTest::newRow("all filled") << QString() << true;
        QTest::newRow("no name") << u"name"_s << false;
        QTest::newRow("no host") << u"host"_s << false;
        QTest::newRow("no port") << u"port"_s << false;
        QTest::newRow("no sender address") << u"fromEmail"_s << false;
        QTest::newRow("no user name") << u"username"_s << true;
        QTest::newRow("no password") << u"password"_s << true;
        QTest::newRow("no sender name") << u"fromName"_s << true;
        QTest::newRow("blank name counts") << u"blank name"_s << true;
    }
    void requiredFields()
    {
        QFETCH(QString, emptied);
        QFETCH(bool, expected);
        // Each row clears at most one field of a fully filled form; the all-filled row matches
        // none of the names below.
        SmtpServerForm form = filledForm();
        if (emptied == "name"_L1) form.name.clear();
        if (emptied == "host"_L1) form.host.clear();
        if (emptied == "port"_L1) form.port.clear();
        if (emptied == "fromEmail"_L1) form.fromEmail.clear();
        if (emptied == "username"_L1) form.username.clear();
        if (emptied == "password"_L1) form.password.clear();
        if (emptied == "fromName"_L1) form.fromName.clear();
        if (emptied == "blank name"_L1) form.name = u" "_s;
        QCOMPARE(form.hasRequiredFields(), expected);
    }

    void newServerRecord()
    {
        SmtpServerForm form = filledForm();
        form.username = QString();
        form.password = QString();
        form.fromName = QString();
        // An unrecognised label is stored as TLS, as the normalisation rows predict, and passing
        // std::nullopt leaves id, replyTo and createdAt absent.
        form.encryption = u"something else"_s;
        const SmtpServer server = form.toServer(std::nullopt);
        QCOMPARE(server.id, std::optional<qint64>());
        QCOMPARE(server.name, u"Яндекс"_s);
        QCOMPARE(server.host, u"smtp.yandex.ru"_s);
        QCOMPARE(server.port, qint64(465));
        // Cleared text comes out as an empty string, not a null one, and the sender name as a
        // present empty value rather than an absent one.
        QVERIFY(!server.username.isNull() && server.username.isEmpty());
        QVERIFY(!server.password.isNull() && server.password.isEmpty());
        QCOMPARE(server.fromName, std::optional<QString>(u""_s));
        QCOMPARE(server.fromEmail, std::optional<QString>(u"user@yandex.ru"_s));
        QCOMPARE(server.encryption, std::optional<QString>(u"TLS"_s));
        QCOMPARE(server.replyTo, std::optional<QString>());
        QCOMPARE(server.createdAt, std::optional<QString>());
    }

    // When editing, the stored record's id, replyTo and createdAt are kept, since the form has no
    // fields for them. Every field the form does hold, password included, replaces the stored
    // value.
    void editedServerKeepsHiddenFields()
    {
        SmtpServer stored;
        stored.id = 12;
        stored.name = u"old"_s;
        stored.host = u"old.example.com"_s;
        stored.port = 25;
        stored.replyTo = u"replies@example.com"_s;
        stored.createdAt = u"2025-03-01T14:05:09.407"_s;
        const SmtpServer server = filledForm().toServer(stored);
        QCOMPARE(server.id, std::optional<qint64>(12));
        QCOMPARE(server.replyTo, stored.replyTo);
        QCOMPARE(server.createdAt, stored.createdAt);
        QCOMPARE(server.name, u"Яндекс"_s);
        QCOMPARE(server.port, qint64(465));
        QCOMPARE(server.password, u"s3cret"_s);
        QCOMPARE(server.encryption, std::optional<QString>(u"SSL"_s));
    }

    void badPortRefusesRecord()
    {
        SmtpServerForm form = filledForm();
        form.port = u"smtp"_s;
        // toServer parses the port, so a non-numeric port throws and no record is produced.
        QVERIFY_THROWS_EXCEPTION(AppError, form.toServer(std::nullopt));
    }

    void formFromServer_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("shown");
        // Stored encryption is shown normalised. Empty stored text shows None but an absent value
        // shows TLS, so the two are told apart on the way in.
        QTest::newRow("ssl any case") << std::optional<QString>(u"sSL"_s) << u"SSL"_s;
        QTest::newRow("empty text") << std::optional<QString>(u""_s) << u"None"_s;
        QTest::newRow("absent") << std::optional<QString>() << u"TLS"_s;
        QTest::newRow("unknown") << std::optional<QString>(u"ssl3"_s) << u"TLS"_s;
        QTest::newRow("starttls") << std::optional<QString>(u"starttls"_s) << u"STARTTLS"_s;
    }
    void formFromServer()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, shown);
        SmtpServer server;
        server.id = 3;
        server.name = u"n"_s;
        server.host = u"h"_s;
        server.port = 2525;
        server.username = u"u"_s;
        server.password = u"p"_s;
        server.encryption = stored;
        server.fromEmail = u"f@example.com"_s;
        const SmtpServerForm form = SmtpServerForm::fromServer(server);
        // The port comes back as decimal text and an unset sender name as empty text.
        QCOMPARE(form.encryption, shown);
        QCOMPARE(form.port, u"2525"_s);
        QCOMPARE(form.password, u"p"_s);
        QCOMPARE(form.fromEmail, u"f@example.com"_s);
        QVERIFY(form.fromName.isEmpty());
        // What is shown is what is saved again.
        QCOMPARE(form.toServer(server).encryption, std::optional<QString>(shown));
    }
};

QTEST_GUILESS_MAIN(TestSmtpServerForm)
#include "tst_smtp_server_form.moc"
