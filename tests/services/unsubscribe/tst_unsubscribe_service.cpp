/*
 * Exercises the unsubscribe service end to end against a peer process that plays the remote
 * service and logs every request it receives. Before each test, init resets both time-outs and
 * removes the stored base address and key. The tests rely on UnsubscribePeer::start leaving the
 * base address pointing at the new peer with the test key stored, as requestCarriesTheStoredKey
 * shows. Each test drives the service through saveSettings, hasApiKey and fetchUnsubscribed. It
 * then checks the settings, the credential entry (read back as a key bound to an address) and the
 * peer's request log, so a key sent to the wrong host shows up as a request there.
 */
#include "models/json_codec.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/credential_store.h"
#include "platform/keyed_address.h"
#include "platform/settings_store.h"
#include "services/unsubscribe/unsubscribe_service.h"

#include "peer_process.h"
#include "test_support.h"
#include "unsubscribe_peer.h"

#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;

// Registering std::optional<QString> as a metatype lets it serve as a QTest data column, which
// keyIsTrimmedAndCannotAddHeaders_data uses for its expected key.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Returns a loopback port with nothing listening on it. The server binds a free port, reads its
// number, and is destroyed on return, which closes the port again, so connecting there is refused
// at once.
int closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick any free port.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Reads the raw credential entry and splits it into key and bound address. With no entry it
// returns no address and a placeholder key, so a comparison fails with a readable value instead of
// throwing.
KeyedAddress::Bound keyEntry()
{
    const std::optional<QString> text = TestSupport::await(CredentialStore::readSecret(UnsubscribeService::apiKeyEntry()));
    return text ? KeyedAddress::fromStoredText(*text) : KeyedAddress::Bound{std::nullopt, u"(none)"_s};
}

// Returns the AppError message a fetch ends with, or a marker text when the fetch succeeds, so
// QCOMPARE prints both sides on a mismatch. Exceptions of other types are not caught.
QString fetchError()
{
    try {
        TestSupport::await(UnsubscribeService::fetchUnsubscribed());
    } catch (const AppError &error) {
        return error.message();
    }
    return u"(no error)"_s;
}

} // namespace

// QtTest runs each private slot as a test, calling init before each one, and feeds the rows of a
// slot's _data function to the slot of the same name one by one.
class TestUnsubscribeService : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Both time-outs are set back here because some tests lower them:
        // serviceThatNeverAnswersTimesOut shortens the fetch time-out and
        // failedSaveKeepsTheOldKeyWithTheOldHost sets the credential one to zero.
        UnsubscribeService::setTimeout(std::chrono::milliseconds(30000));
        CredentialStore::setTimeout(std::chrono::seconds(10));
        // With both removed, baseUrl falls back to the default and no key is present, whatever the
        // previous test left.
        SettingsStore::remove(UnsubscribeService::baseUrlKey());
        TestSupport::await(CredentialStore::removeSecret(UnsubscribeService::apiKeyEntry()));
    }

    void baseAddressFallsBackToDefault()
    {
        // Three cases: nothing stored gives the default, a whitespace-only value is treated as
        // unset, and a real address is returned as stored.
        QCOMPARE(UnsubscribeService::baseUrl(), UnsubscribeService::defaultBaseUrl());
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"  "_s);
        QCOMPARE(UnsubscribeService::baseUrl(), UnsubscribeService::defaultBaseUrl());
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"https://unsub.example.org"_s);
        QCOMPARE(UnsubscribeService::baseUrl(), u"https://unsub.example.org"_s);
    }

    // Columns: the address and key typed, whether the save must succeed, and the key expected in
    // the credential entry afterwards. The rows show the rule: https is accepted for any host,
    // plain http only for loopback by name, IPv4 or IPv6, and other schemes or an empty address
    // are refused.
    void saveSettings_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("storedKey");
        // Blanks around the address are expected to be trimmed before it is stored, as the check
        // on baseUrl compares with baseUrl.trimmed().
        QTest::newRow("address and key") << u" https://unsub.example.org/ "_s << u"new-key"_s << true << u"new-key"_s;
        // An empty key still saves the address and keeps the stored key, which is then bound to
        // the new address.
        QTest::newRow("empty key keeps the stored one") << u"https://10.0.0.5:8080"_s << QString() << true << u"old-key"_s;
        // The key would cross the network in plain text.
        QTest::newRow("plain http to another host") << u"http://10.0.0.5:8080"_s << u"new-key"_s << false << u"old-key"_s;
        QTest::newRow("plain http to a named host") << u"http://unsub.example.org"_s << u"new-key"_s << false << u"old-key"_s;
        QTest::newRow("plain http to this machine") << u"http://127.0.0.1:8080"_s << u"new-key"_s << true << u"new-key"_s;
        QTest::newRow("plain http to localhost") << u"http://localhost:8080"_s << u"new-key"_s << true << u"new-key"_s;
        QTest::newRow("plain http to IPv6 loopback") << u"http://[::1]:8080"_s << u"new-key"_s << true << u"new-key"_s;
        QTest::newRow("not a web address") << u"ftp://unsub.example.org"_s << u"new-key"_s << false << u"old-key"_s;
        QTest::newRow("empty address") << QString() << u"new-key"_s << false << u"old-key"_s;
    }

    // Every row starts from the same old key and a distinct prior address, so a refused save can
    // be told apart from a successful one by what is left stored.
    void saveSettings()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, key);
        QFETCH(bool, saved);
        QFETCH(QString, storedKey);
        TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), u"old-key"_s));
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"https://before.example.org"_s);
        // Only AppError counts as a refusal; any other exception escapes and fails the test.
        bool failed = false;
        try {
            TestSupport::await(UnsubscribeService::saveSettings(baseUrl, key));
        } catch (const AppError &) {
            failed = true;
        }
        QCOMPARE(failed, !saved);
        // Example: the row typed with blanks around its https address saves and leaves baseUrl
        // equal to the trimmed text, while each refused row leaves the prior address in place.
        QCOMPARE(UnsubscribeService::baseUrl(), saved ? baseUrl.trimmed() : u"https://before.example.org"_s);
        const KeyedAddress::Bound stored = keyEntry();
        // Only the key part of the entry is compared here; its bound address is checked separately
        // just below.
        QCOMPARE(stored.key, storedKey);
        // A key saved goes with the address saved beside it, the kept one included.
        QCOMPARE(stored.address, saved ? std::optional<QString>(baseUrl.trimmed()) : std::nullopt);
        // The key lives in the credential storage only.
        QVERIFY(!TestSupport::readFile(SettingsStore::fileName()).contains(storedKey.toUtf8()));
        // Every row ends with a key present. Refused rows keep the old key written without an
        // address, so a key bound to no address still counts as present.
        QVERIFY(TestSupport::await(UnsubscribeService::hasApiKey()));
    }


    // A save that fails leaves the address and the key as they were: the next pull goes to the
    // old host with the old key, and the new key goes nowhere.
    void failedSaveKeepsTheOldKeyWithTheOldHost_data()
    {
        // failure selects which store fails during the second save; message is a fragment the
        // refusal must contain.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("settings file unwritable") << u"settings"_s << u"не удалось записать файл настроек"_s;
        QTest::newRow("credential storage locked") << u"locked"_s << CredentialStore::lockedMessage();
        QTest::newRow("credential storage does not answer") << u"timeout"_s << u"did not answer"_s;
    }
    void failedSaveKeepsTheOldKeyWithTheOldHost()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        // hostB starts first and its address is captured, then hostA starts and becomes the
        // current address. Saving urlA with the test key binds that key to hostA before the
        // failing save to hostB is attempted.
        PeerProcess hostB;
        QVERIFY2(UnsubscribePeer::start(hostB, UnsubscribePeer::answer(200, u"[]"_s)), qPrintable(hostB.errorText()));
        const QString urlB = UnsubscribeService::baseUrl();
        PeerProcess hostA;
        QVERIFY2(UnsubscribePeer::start(hostA, UnsubscribePeer::answer(200, uR"(["a@example.com"])"_s)),
                 qPrintable(hostA.errorText()));
        const QString urlA = UnsubscribeService::baseUrl();
        TestSupport::await(UnsubscribeService::saveSettings(urlA, UnsubscribePeer::kKey));

        // error stays empty when the save succeeds, which the check below reports as "(saved)".
        std::optional<QString> error;
        const auto saveB = [&] {
            try {
                TestSupport::await(UnsubscribeService::saveSettings(urlB, u"KEY-B-secret"_s));
            } catch (const AppError &refused) {
                error = refused.message();
            }
        };
        if (failure == u"settings"_s) {
            // The guard exists only inside this branch, so only this save runs against the
            // unwritable settings file.
            TestSupport::UnwritableSettingsFile unwritable;
            saveB();
        } else if (failure == u"locked"_s) {
            // The keyring is locked only around the save and unlocked right after, so the checks
            // that follow read the credential store normally.
            QVERIFY(TestSupport::setKeyringLocked(true));
            saveB();
            QVERIFY(TestSupport::setKeyringLocked(false));
        } else {
            // A zero time-out makes the credential store give up at once, producing the no-answer
            // failure.
            CredentialStore::setTimeout(std::chrono::milliseconds(0));
            saveB();
            CredentialStore::setTimeout(std::chrono::seconds(10));
            // Whatever the storage was asked before the time-out has ended by now.
            QTest::qWait(300);
        }
        // Matched with contains, not equality, because the refusal carries the cause inside a
        // longer message.
        QVERIFY2(error && error->contains(message), qPrintable(error.value_or(u"(saved)"_s)));

        // Whichever store failed, the address is still A and the key is still the test key. The
        // next fetch therefore goes to A only, so the new key never reached B and A's key was
        // never paired with B's address.
        QCOMPARE(UnsubscribeService::baseUrl(), urlA);
        QCOMPARE(keyEntry().key, UnsubscribePeer::kKey);
        QCOMPARE(TestSupport::await(UnsubscribeService::fetchUnsubscribed()), QStringList{u"a@example.com"_s});
        const QList<RecordMap> atA = UnsubscribePeer::received(hostA);
        // Saves do not contact the service, so the single request at A is the fetch just made.
        QCOMPARE(atA.size(), 1);
        QCOMPARE(atA[0].value(u"headers"_s).toMap().value(u"x-api-key"_s).toString(), UnsubscribePeer::kKey);
        QVERIFY(UnsubscribePeer::received(hostB).isEmpty());
    }

    // A key stored for another address (a write that landed after its save had failed) is not
    // sent to the address stored, nor anywhere else.
    void keyStoredForAnotherAddressIsNotSent()
    {
        // Starting the peer makes its address current; the credential entry is then overwritten
        // with a key bound to a different host.
        PeerProcess hostA;
        QVERIFY2(UnsubscribePeer::start(hostA, UnsubscribePeer::answer(200, u"[]"_s)), qPrintable(hostA.errorText()));
        TestSupport::await(CredentialStore::writeSecret(
            UnsubscribeService::apiKeyEntry(), KeyedAddress::boundText(u"https://host-b.example"_s, u"KEY-B-secret"_s)));
        // The fetch is refused with the notice before any request goes out, which the empty log at
        // hostA confirms.
        QCOMPARE(fetchError(), UnsubscribeService::keySavedForAnotherAddressNotice());
        QVERIFY(UnsubscribeService::keySavedForAnotherAddressNotice().contains(u"сохраните настройки"_s));
        QVERIFY(UnsubscribePeer::received(hostA).isEmpty());
        // A key bound to another address does not count as present.
        QVERIFY(!TestSupport::await(UnsubscribeService::hasApiKey()));
        // Saving the address with the key field left empty cannot carry a key that is not its
        // own; saving it with the key mends it.
        const QString urlA = UnsubscribeService::baseUrl();
        // refused stays false unless the save throws with the re-enter-key message, so a
        // successful save or a different refusal both fail the check.
        bool refused = false;
        try {
            TestSupport::await(UnsubscribeService::saveSettings(urlA, QString()));
        } catch (const AppError &error) {
            refused = error.message().contains(u"введите ключ заново"_s);
        }
        QVERIFY(refused);
        QVERIFY(UnsubscribePeer::received(hostA).isEmpty());
        // Saving with an explicit key rebinds it to A, after which exactly one fetch reaches A.
        TestSupport::await(UnsubscribeService::saveSettings(urlA, UnsubscribePeer::kKey));
        QCOMPARE(TestSupport::await(UnsubscribeService::fetchUnsubscribed()), QStringList());
        QCOMPARE(UnsubscribePeer::received(hostA).size(), 1);
    }

    // The key left saved for another address goes on when that address is saved again with
    // the key field empty, and the same address spelt otherwise keeps its key.
    void keySavedForTheAddressSavedIsKept_data()
    {
        QTest::addColumn<bool>("speltOtherwise");
        QTest::newRow("the address saved now") << false;
        QTest::newRow("the same address with a trailing slash and capitals") << true;
    }
    void keySavedForTheAddressSavedIsKept()
    {
        QFETCH(bool, speltOtherwise);
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, u"[]"_s)), qPrintable(peer.errorText()));
        const QString url = UnsubscribeService::baseUrl();
        // The stored address is moved away first, so this save changes the address while the key's
        // binding already names the address being saved.
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"https://before.example.org"_s);
        // Example: for a peer on port P, the binding becomes the whole address uppercased with a
        // slash appended. The key is still sent, so the comparison ignores case and a trailing
        // slash.
        const QString spelt = speltOtherwise ? url.toUpper() + u"/"_s : url;
        TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(),
                                                        KeyedAddress::boundText(spelt, UnsubscribePeer::kKey)));
        // An empty key field keeps the entry because its bound address matches the address saved.
        TestSupport::await(UnsubscribeService::saveSettings(url, QString()));
        QCOMPARE(TestSupport::await(UnsubscribeService::fetchUnsubscribed()), QStringList());
        const QList<RecordMap> requests = UnsubscribePeer::received(peer);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value(u"headers"_s).toMap().value(u"x-api-key"_s).toString(), UnsubscribePeer::kKey);
    }

    // Every key passes the one check before it is stored and before it is sent: trimmed, and
    // refused with a control character, which would end the header and start one of its own.
    void keyIsTrimmedAndCannotAddHeaders_data()
    {
        // typed is the raw key; throughSave picks saveSettings or a direct credential write that
        // skips the save check; sent is the key expected in the header, or empty when the key must
        // be refused.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("throughSave");
        QTest::addColumn<std::optional<QString>>("sent");
        // Each case runs both ways, so the check must hold when the key is saved and again when a
        // key stored earlier is about to be sent.
        for (const bool throughSave : {true, false}) {
            const char *how = throughSave ? "saved" : "stored earlier";
            // A tab at the end is trimmed as whitespace, while a tab inside the key is refused in
            // a later row.
            QTest::addRow("blanks around, %s", how) << u"  KEY-D-trim \t"_s << throughSave
                                                    << std::optional<QString>(u"KEY-D-trim"_s);
            QTest::addRow("CR LF and a header, %s", how) << u"KEY-D\r\nX-Injected: 1"_s << throughSave
                                                         << std::optional<QString>();
            QTest::addRow("line feed inside, %s", how) << u"KEY-D\nX-Injected: 1"_s << throughSave
                                                       << std::optional<QString>();
            QTest::addRow("tab inside, %s", how) << u"KEY\tD"_s << throughSave << std::optional<QString>();
            QTest::addRow("escape inside, %s", how) << u"KEY\x1b[0mD"_s << throughSave << std::optional<QString>();
            // The literal is split so that D is not read as another hex digit of the escape before
            // it.
            QTest::addRow("delete inside, %s", how) << u"KEY\x7f" u"D"_s << throughSave << std::optional<QString>();
        }
    }
    void keyIsTrimmedAndCannotAddHeaders()
    {
        QFETCH(QString, typed);
        QFETCH(bool, throughSave);
        QFETCH(std::optional<QString>, sent);
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, u"[]"_s)), qPrintable(peer.errorText()));
        const QString base = UnsubscribeService::baseUrl();
        if (throughSave) {
            // The test key is saved first so a refused save can be shown to leave it in place.
            TestSupport::await(UnsubscribeService::saveSettings(base, UnsubscribePeer::kKey));
            bool refused = false;
            try {
                TestSupport::await(UnsubscribeService::saveSettings(base, typed));
            } catch (const AppError &error) {
                refused = true;
                QVERIFY2(error.message().contains(u"управляющие символы"_s), qPrintable(error.message()));
            }
            // A save is refused exactly when the row expects nothing new to be sent.
            QCOMPARE(refused, !sent);
            // A refused key changes nothing: the key before it stays and is the one sent.
            QCOMPARE(keyEntry().key, sent.value_or(UnsubscribePeer::kKey));
        } else {
            // Written without an address and without the save check, so only the fetch can catch a
            // bad key.
            TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), typed));
        }
        const QString error = fetchError();
        const QList<RecordMap> requests = UnsubscribePeer::received(peer);
        // A bad key written directly is caught at fetch time, before any request reaches the peer.
        if (!throughSave && !sent) {
            QVERIFY2(error.contains(u"управляющие символы"_s), qPrintable(error));
            QVERIFY(requests.isEmpty());
            return;
        }
        // Otherwise exactly one request arrives, carrying the trimmed key or the earlier one, and
        // no header named by the injected text exists.
        QCOMPARE(requests.size(), 1);
        const RecordMap headers = requests[0].value(u"headers"_s).toMap();
        QCOMPARE(headers.value(u"x-api-key"_s).toString(), sent.value_or(UnsubscribePeer::kKey));
        QVERIFY(!headers.find(u"x-injected"_s));
    }

    // Rule shown by the rows: plain strings and the string email field of objects are taken in
    // answer order, repeats kept, each trimmed. Items of any other shape, and texts without an at
    // sign, are dropped.
    void fetch_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("texts") << uR"(["a@example.com", "b@example.com"])"_s
                               << QStringList{u"a@example.com"_s, u"b@example.com"_s};
        QTest::newRow("objects with email")
            << uR"([{"email": "a@example.com", "unsubscribed_at": "2025-03-01"}, {"id": 7, "email": "b@example.com"}])"_s
            << QStringList{u"a@example.com"_s, u"b@example.com"_s};
        QTest::newRow("mixed forms keep answer order")
            << uR"([{"email": "z@example.com"}, "a@example.com", {"email": "m@example.com"}])"_s
            << QStringList{u"z@example.com"_s, u"a@example.com"_s, u"m@example.com"_s};
        QTest::newRow("repeats kept") << uR"(["a@example.com", "a@example.com"])"_s
                                      << QStringList{u"a@example.com"_s, u"a@example.com"_s};
        // Traced: objects without a string email, numbers, null, booleans, the empty string and
        // the nested list are all dropped, leaving only the last item.
        QTest::newRow("items without an address text are left out")
            << uR"([{"name": "x"}, {"email": null}, {"email": 5}, 42, null, true, "", ["c@example.com"], "ok@example.com"])"_s
            << QStringList{u"ok@example.com"_s};
        // Tabs and spaces around an address are removed; the two texts without an at sign and the
        // blank string are dropped.
        QTest::newRow("trimmed, texts without an at sign left out")
            << uR"x([" a@example.com\t", "no-at-sign", "javascript:alert(1)", {"email": " b@example.com "}, "   "])x"_s
            << QStringList{u"a@example.com"_s, u"b@example.com"_s};
        // Non-ASCII text must pass through unchanged.
        QTest::newRow("non-ASCII address") << uR"(["почта@пример.рф"])"_s << QStringList{u"почта@пример.рф"_s};
        QTest::newRow("empty list") << u"[]"_s << QStringList{};
    }

    // The peer answers every request with status 200 and the row's body.
    void fetch()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, body)), qPrintable(peer.errorText()));
        QCOMPARE(TestSupport::await(UnsubscribeService::fetchUnsubscribed()), expected);
    }

    // The request must be a GET to the list path, carrying the key in x-api-key and nothing in an
    // authorization header.
    void requestCarriesTheStoredKey()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, u"[]"_s)), qPrintable(peer.errorText()));
        // A base address written with a trailing slash still reaches the one path.
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"http://127.0.0.1:%1/"_s.arg(peer.port()));
        TestSupport::await(UnsubscribeService::fetchUnsubscribed());
        const QList<RecordMap> requests = UnsubscribePeer::received(peer);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value(u"method"_s).toString(), u"GET"_s);
        QCOMPARE(requests[0].value(u"path"_s).toString(), u"/api/unsubscribed"_s);
        const RecordMap headers = requests[0].value(u"headers"_s).toMap();
        QCOMPARE(headers.value(u"x-api-key"_s).toString(), UnsubscribePeer::kKey);
        QVERIFY(!headers.find(u"authorization"_s));
    }

    // The peer gets an extra --latin1 argument and a content type naming ISO-8859-1. The accented
    // address is expected back intact, so the body is decoded by the charset its content type
    // names.
    void bodyInTheCharsetItsContentTypeNames()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer,
                                        UnsubscribePeer::answer(200, u"[\"jos\u00e9@example.com\"]"_s,
                                                                u"application/json; charset=ISO-8859-1"_s),
                                        {u"--latin1"_s}),
                 qPrintable(peer.errorText()));
        QCOMPARE(TestSupport::await(UnsubscribeService::fetchUnsubscribed()), QStringList{u"jos\u00e9@example.com"_s});
    }

    // Any status other than 200, 201 included, is reported with its number. A 200 answer whose
    // body is not JSON, or is empty, or is JSON but not a list, gets its own message.
    void errors_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server error") << UnsubscribePeer::answer(500, u"oops"_s) << u"Ошибка сервера: 500"_s;
        QTest::newRow("not found") << UnsubscribePeer::answer(404, u"[]"_s) << u"Ошибка сервера: 404"_s;
        QTest::newRow("created is not 200") << UnsubscribePeer::answer(201, u"[]"_s) << u"Ошибка сервера: 201"_s;
        QTest::newRow("not JSON") << UnsubscribePeer::answer(200, u"<html>maintenance</html>"_s)
                                  << u"ответ сервиса не является JSON"_s;
        QTest::newRow("empty body") << UnsubscribePeer::answer(200, QString()) << u"ответ сервиса не является JSON"_s;
        QTest::newRow("object instead of list") << UnsubscribePeer::answer(200, uR"({"emails": ["a@example.com"]})"_s)
                                                << u"ответ сервиса не является списком"_s;
        QTest::newRow("text instead of list") << UnsubscribePeer::answer(200, uR"("a@example.com")"_s)
                                              << u"ответ сервиса не является списком"_s;
        // Asked for as it is, a compressed list is not the list: it is not inflated on the
        // window's thread, nor read as text.
        RecordMap compressed = JsonCodec::parse(UnsubscribePeer::answer(200, uR"(["a@example.com"])"_s).toUtf8()).toMap();
        compressed.insert(u"gzip"_s, Value(true));
        QTest::newRow("compressed though asked for as it is")
            << QString::fromUtf8(JsonCodec::write(Value(compressed)))
            << u"ответ сервиса отписок пришёл сжатым (gzip), хотя запрошен без сжатия, и не прочитан"_s;
    }

    void errors()
    {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, answer), qPrintable(peer.errorText()));
        QCOMPARE(fetchError(), expected);
    }

    // The list is read as it arrives and refused once it passes the bound, whether the service
    // announces its length or streams it until it closes; a list just inside the bound is read.
    void answerSizeBound_data()
    {
        // padBytes adds bytes to the answer; noLength sends no length and ends the body by
        // closing; chunked sends it in chunks.
        QTest::addColumn<qint64>("padBytes");
        QTest::addColumn<bool>("noLength");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("refused");
        const qint64 bound = UnsubscribeService::maxAnswerBytes();
        // body is the length of the one-address list. Padding by bound minus body makes the whole
        // answer exactly bound bytes, which must still be read, while padding by bound makes it
        // bound plus body bytes, which must be refused.
        const qint64 body = qint64(QByteArrayLiteral(R"(["a@example.com"])").size());
        QTest::newRow("announced, over") << bound << false << false << true;
        QTest::newRow("streamed, over") << bound << true << false << true;
        // Forty times the bound makes a stream far past the limit, so the refusal must come
        // without reading it all.
        QTest::newRow("streamed, far over") << 40 * bound << true << false << true;
        QTest::newRow("announced, at the bound") << bound - body << false << false << false;
        QTest::newRow("streamed, at the bound") << bound - body << true << false << false;
        QTest::newRow("chunked, far over") << 40 * bound << false << true << true;
        QTest::newRow("chunked, at the bound") << bound - body << false << true << false;
    }
    void answerSizeBound()
    {
        QFETCH(qint64, padBytes);
        QFETCH(bool, noLength);
        QFETCH(bool, chunked);
        QFETCH(bool, refused);
        // The answer spec is extended with the padding and framing fields the peer reads.
        RecordMap answer = JsonCodec::parse(UnsubscribePeer::answer(200, uR"(["a@example.com"])"_s).toUtf8()).toMap();
        answer.insert(u"padBytes"_s, Value(padBytes));
        answer.insert(u"noLength"_s, Value(noLength));
        answer.insert(u"chunked"_s, Value(chunked));
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, QString::fromUtf8(JsonCodec::write(Value(answer)))),
                 qPrintable(peer.errorText()));
        if (refused)
            QCOMPARE(fetchError(), u"ответ сервиса отписок больше 16 MB и не прочитан"_s);
        else
            QCOMPARE(TestSupport::await(UnsubscribeService::fetchUnsubscribed()), QStringList{u"a@example.com"_s});
    }

    void wrongKeyIsRefused()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, u"[]"_s)), qPrintable(peer.errorText()));
        // With a key other than the peer's, the peer answers 401, reported like any other status.
        TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), u"another-key"_s));
        QCOMPARE(fetchError(), u"Ошибка сервера: 401"_s);
    }

    void withoutKeyNothingIsSent()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, u"[]"_s)), qPrintable(peer.errorText()));
        // The key that starting the peer stored is removed, so the fetch must refuse before
        // connecting, as the empty log shows.
        TestSupport::await(CredentialStore::removeSecret(UnsubscribeService::apiKeyEntry()));
        QCOMPARE(fetchError(), u"ключ сервиса отписок не задан"_s);
        QVERIFY(UnsubscribePeer::received(peer).isEmpty());
    }

    void badBaseAddress_data()
    {
        QTest::addColumn<QString>("base");
        // Each row is refused with the same message: no scheme, a non-web scheme, and a web scheme
        // with no host.
        QTest::newRow("no scheme") << u"unsub.example.org"_s;
        QTest::newRow("file scheme") << u"file:///etc"_s;
        QTest::newRow("no host") << u"https://"_s;
    }

    void badBaseAddress()
    {
        QFETCH(QString, base);
        // A valid key is stored so the refusal can only come from the address.
        TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), UnsubscribePeer::kKey));
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), base);
        QCOMPARE(fetchError(), u"адрес сервиса отписок в настройках не является веб-адресом"_s);
    }

    // The key is never sent in plain text to another machine, even when such an address was
    // stored by an earlier version.
    void plainHttpToAnotherHostSendsNothing()
    {
        TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), UnsubscribePeer::kKey));
        // A plain http address to a non-loopback host on a closed port; a connection attempt there
        // could wait, so finishing within a second shows the fetch was refused before connecting.
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"http://192.0.2.1:%1"_s.arg(closedPort()));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fetchError(), u"адрес сервиса отписок должен начинаться с https:// (http:// — только для этого компьютера)"_s);
        QVERIFY(clock.elapsed() < 1000);
    }

    void redirectIsNotFollowed()
    {
        PeerProcess other;
        QVERIFY2(UnsubscribePeer::start(other, UnsubscribePeer::answer(200, uR"(["a@example.com"])"_s)),
                 qPrintable(other.errorText()));
        // The peer answers 302 with a location on the other peer.
        RecordMap redirect{{u"status"_s, Value(qint64(302))},
                           {u"body"_s, Value(QString())},
                           {u"location"_s, Value(u"http://127.0.0.1:%1/api/unsubscribed"_s.arg(other.port()))}};
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, QString::fromUtf8(JsonCodec::write(Value(redirect)))),
                 qPrintable(peer.errorText()));
        // The redirect is reported as a status, the first peer sees one request, and the second
        // sees none.
        QCOMPARE(fetchError(), u"Ошибка сервера: 302"_s);
        QCOMPARE(UnsubscribePeer::received(peer).size(), 1);
        // The key must never reach the host the redirect names.
        QVERIFY(UnsubscribePeer::received(other).isEmpty());
    }

    void noConnection()
    {
        TestSupport::await(CredentialStore::writeSecret(UnsubscribeService::apiKeyEntry(), UnsubscribePeer::kKey));
        // A closed loopback port, so the connection is refused at once.
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"http://127.0.0.1:%1"_s.arg(closedPort()));
        const QString error = fetchError();
        QVERIFY2(error.startsWith(u"нет связи с сервисом отписок: "_s), qPrintable(error));
        // The connection error text must not carry the key.
        QVERIFY(!error.contains(UnsubscribePeer::kKey));
    }

    void serviceThatNeverAnswersTimesOut()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::hanging()), qPrintable(peer.errorText()));
        // A short fetch time-out so the hanging peer is given up on quickly.
        UnsubscribeService::setTimeout(std::chrono::milliseconds(400));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fetchError(), u"сервис отписок не ответил за 1 с"_s);
        QVERIFY(clock.elapsed() < 5000);
        // The peer logs a closed event when its connection ends; waiting for it shows the service
        // drops the connection after timing out instead of leaving it open.
        QVERIFY(QTest::qWaitFor([&] {
            for (const RecordMap &line : UnsubscribePeer::received(peer)) {
                if (line.value(u"event"_s) == Value(u"closed"_s))
                    return true;
            }
            return false;
        }));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with an event loop but no GUI.
QTEST_GUILESS_MAIN(TestUnsubscribeService)
#include "tst_unsubscribe_service.moc"
