/*
 * Feeds SecretTransport::checkedKey a table of keys and target URLs and checks what comes back. A
 * key that may be sent comes back trimmed, and a key that is only blanks comes back as a present
 * but empty string. Anything else makes checkedKey throw an AppError. Keys are refused for control
 * characters, line breaks or invisible characters inside them. Any key is also refused over plain
 * http unless the host is this machine by a loopback name or address. A refusal must give its
 * reason in the message and must not echo the key.
 */
#include "platform/app_error.h"
#include "platform/secret_transport.h"

#include <QtTest>

#include <optional>

using namespace quillora;
using namespace Qt::StringLiterals;

// Registers std::optional<QString> with the meta-type system so a QTest data column can hold it
// and QFETCH can read it back.
Q_DECLARE_METATYPE(std::optional<QString>)

// The one check every key passes before it is stored or sent, by the model client and the
// unsubscribe service alike.
class TestSecretTransport : public QObject {
    Q_OBJECT

private slots:
    void checkedKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        // The key as stored and sent; none when refused.
        QTest::addColumn<std::optional<QString>>("checked");
        const QString https = u"https://api.provider.test/v1/chat/completions"_s;
        // An empty optional stands for a refusal, because the test's result is never set when
        // checkedKey throws.
        const auto refused = std::optional<QString>();
        QTest::newRow("plain key over https") << u"sk-1"_s << https << std::optional<QString>(u"sk-1"_s);
        QTest::newRow("blanks around") << u" \t sk-1  \n"_s << https << std::optional<QString>(u"sk-1"_s);
        // Blanks only trim to nothing: the result is present and empty, which is not a refusal.
        QTest::newRow("blanks only") << u"  \t "_s << https << std::optional<QString>(QString());
        QTest::newRow("CR LF and a header") << u"KEY\r\nX-Injected: 1"_s << https << refused;
        QTest::newRow("line feed inside") << u"KEY\nX-Injected: 1"_s << https << refused;
        QTest::newRow("carriage return inside") << u"KEY\rD"_s << https << refused;
        QTest::newRow("tab inside") << u"sk\t1"_s << https << refused;
        QTest::newRow("NUL inside") << QString(u"sk"_s + QChar(0) + u"1"_s) << https << refused;
        QTest::newRow("escape inside") << u"sk\x1b[0m1"_s << https << refused;
        // The literal is split so the hex escape stops at 7f instead of taking the following 1
        // into its value.
        QTest::newRow("delete inside") << u"sk\x7f" u"1"_s << https << refused;
        QTest::newRow("next line inside") << u"sk\u0085" u"1"_s << https << refused;
        // A line break other than CR and LF ends a header for some readers; an invisible
        // character is a paste that brought one along. A visible letter is the key's own.
        QTest::newRow("line separator inside") << u"sk\u2028X-Injected: 1"_s << https << refused;
        QTest::newRow("paragraph separator inside") << u"sk\u2029" u"1"_s << https << refused;
        // At either end the separators are trimmed like blanks, while inside, as in the two rows
        // above, they refuse the key.
        QTest::newRow("line separator around") << u"\u2028sk-1\u2029"_s << https << std::optional<QString>(u"sk-1"_s);
        QTest::newRow("zero-width space inside") << u"sk-\u200b" u"1"_s << https << refused;
        // A byte order mark is not trimmed: even at the very start it refuses the key.
        QTest::newRow("byte order mark before") << u"\ufeffsk-1"_s << https << refused;
        QTest::newRow("no-break space inside") << u"sk-\u00a0" u"1"_s << https << refused;
        QTest::newRow("left-to-right mark inside") << u"sk-\u200e" u"1"_s << https << refused;
        // A lone high surrogate with no low half after it.
        QTest::newRow("broken surrogate") << QString(u"sk-"_s + QChar(0xd800) + u"1"_s) << https << refused;
        QTest::newRow("Cyrillic letter") << u"sk-\u0441" u"1"_s << https << std::optional<QString>(u"sk-\u0441" u"1"_s);
        // 1 << 20 is 1048576 characters: length alone never refuses a key in this table.
        QTest::newRow("a long key") << QString(1 << 20, u'k') << https << std::optional<QString>(QString(1 << 20, u'k'));
        QTest::newRow("https with user info") << u"sk-1"_s << u"https://user:pw@api.provider.test/v1"_s
                                              << std::optional<QString>(u"sk-1"_s);
        // Any 127.x.x.x address counts as this machine, not only 127.0.0.1.
        QTest::newRow("http to 127.0.0.2") << u"sk-1"_s << u"http://127.0.0.2:1234/v1"_s << std::optional<QString>(u"sk-1"_s);
        // Not taken for this machine: a name with a trailing dot goes to the resolver, and
        // 0.0.0.0 is no address of a peer.
        QTest::newRow("http to localhost with a trailing dot") << u"sk-1"_s << u"http://localhost./v1"_s << refused;
        QTest::newRow("http to 0.0.0.0") << u"sk-1"_s << u"http://0.0.0.0:1234/v1"_s << refused;
        QTest::newRow("http to a named host") << u"sk-1"_s << u"http://api.provider.test/v1"_s << refused;
        // Only a loopback host lets plain http through, so this named host is refused whatever the
        // case of the scheme.
        QTest::newRow("http in capitals") << u"sk-1"_s << u"HTTP://api.provider.test/v1"_s << refused;
        QTest::newRow("http to another machine") << u"sk-1"_s << u"http://10.0.0.7:1234/v1"_s << refused;
        QTest::newRow("http to a name that starts like localhost")
            << u"sk-1"_s << u"http://localhost.provider.test/v1"_s << refused;
        QTest::newRow("http to localhost") << u"sk-1"_s << u"http://localhost:1234/v1"_s << std::optional<QString>(u"sk-1"_s);
        QTest::newRow("http to 127.0.0.1") << u"sk-1"_s << u"http://127.0.0.1:1234/v1"_s << std::optional<QString>(u"sk-1"_s);
        QTest::newRow("http to 127.8.9.10") << u"sk-1"_s << u"http://127.8.9.10/v1"_s << std::optional<QString>(u"sk-1"_s);
        QTest::newRow("http to ::1") << u"sk-1"_s << u"http://[::1]:1234/v1"_s << std::optional<QString>(u"sk-1"_s);
        // Nothing is sent without a key.
        QTest::newRow("no key, http to another machine")
            << u" "_s << u"http://10.0.0.7:1234/v1"_s << std::optional<QString>(QString());
    }
    void checkedKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, checked);
        // Stays empty when checkedKey throws, so a refusal compares equal to the table's empty
        // optional.
        std::optional<QString> result;
        QString refusal;
        try {
            result = SecretTransport::checkedKey(key, QUrl(url));
        } catch (const AppError &error) {
            refusal = error.message();
        }
        QCOMPARE(result, checked);
        if (!checked) {
            // Says why, and never repeats the key.
            QVERIFY2(refusal.contains(u"https://"_s) || refusal.contains(u"управляющие символы"_s)
                         || refusal.contains(u"невидимые символы"_s),
                     qPrintable(refusal));
            // The trimmed key is the form checkedKey would store, so that is the text the message
            // must not contain.
            QVERIFY2(!refusal.contains(key.trimmed()), qPrintable(refusal));
        }
    }
};

// The class under test needs no widgets, so the tests run under a core application.
QTEST_GUILESS_MAIN(TestSecretTransport)
#include "tst_secret_transport.moc"
