/*
 * Runs the account service against a local scripted HTTP server started for each test. route
 * encodes one canned answer, and startServer hands it to the peer script, keyed by method and
 * path, and points the base-address setting at the peer's port. requests then reads back what the
 * server logged, one JSON line per request. Each test awaits an ApiAuthService or AuthService
 * coroutine through TestSupport::await and compares the outcome, the message and what was stored.
 * init resets the static timeout, the record loader and every sign-in item, so no test sees state
 * left by another.
 */
#include "models/json_codec.h"
#include "platform/app_error.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "services/account/api_auth_service.h"
#include "states/auth_form_rules.h"
#include "services/account/auth_service.h"

#include "peer_process.h"
#include "test_support.h"

#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quillora;

// Registers the outcome enum so QTest data columns can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(quillora::LoginResult::Outcome)

namespace {

// Serializes one canned answer as a JSON object with status, body and content type. The hang key
// is added only when asked for, so an ordinary route carries exactly three keys. The content type
// defaults to JSON, so rows that test HTML replies must pass it explicitly.
QString route(int status, const QString &body, bool hang = false, const QString &contentType = u"application/json"_s)
{
    RecordMap map{{u"status"_s, Value(qint64(status))}, {u"body"_s, Value(body)}, {u"content_type"_s, Value(contentType)}};
    if (hang)
        map.insert(u"hang"_s, Value(true));
    return QString::fromUtf8(JsonCodec::write(Value(map)));
}

// The success answer shared by the size tests; its UTF-8 length is subtracted from the bound to
// size padding that lands exactly on the limit.
const QString kSignedIn = u"{\"token\":\"tok-1\",\"user\":{\"id\":42,\"email\":\"Ann@Example.com\"}}"_s;

// Starts the stand-in with one route and points the setting at it.
bool startServer(PeerProcess &peer, const QString &key, const QString &routeJson)
{
    // The key is spliced in without escaping, so it must not contain a quote or backslash.
    // routeJson is already JSON text and goes in unquoted as the value.
    const QString routes = u"{\""_s + key + u"\": "_s + routeJson + u"}"_s;
    if (!peer.start(u"account_server.py"_s, {routes}))
        return false;
    // Written only after the peer has started, because its port is known only then; the /api
    // suffix matches the paths the route keys name.
    SettingsStore::setString(ApiAuthService::baseUrlKey(), u"http://127.0.0.1:%1/api"_s.arg(peer.port()));
    return true;
}

// The peer writes one JSON object per request it received, each on its own line. Blank pieces,
// such as the one after a trailing newline, are skipped, so the list size equals the number of
// requests.
QList<RecordMap> requests(PeerProcess &peer)
{
    QList<RecordMap> result;
    const QList<QByteArray> lines = peer.readOutput().split('\n');
    for (const QByteArray &line : lines)
        if (!line.trimmed().isEmpty())
            result.append(JsonCodec::parse(line).toMap());
    return result;
}

// Port 0 lets the system pick a free port. The server is destroyed on return, so the number names
// a local port that nothing listens on once the function ends.
int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The token lives in the credential store, which answers asynchronously, so its removal is
// awaited; the id, the e-mail and the legacy token live in settings. Clearing all four leaves
// isAuthenticated false.
void clearSignIn()
{
    TestSupport::await(CredentialStore::removeSecret(AuthService::tokenEntry()));
    for (const QString &key : {AuthService::legacyTokenKey(), AuthService::userIdKey(), AuthService::userEmailKey()})
        SettingsStore::remove(key);
}

} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row. The timeout and the record loader are
    // static, and some tests shorten the timeout to 400 or 500 ms or install a loader, so without
    // this reset those values would leak into later tests.
    void init()
    {
        ApiAuthService::setTimeout(std::chrono::milliseconds(30000));
        AuthService::setRecordLoader({});
        clearSignIn();
    }

    // init has just set 30000 ms, so this checks that the getter returns what the setter stored.
    void timeoutIsThirtySeconds() { QCOMPARE(ApiAuthService::timeout(), std::chrono::milliseconds(30000)); }

    // Only a JSON object with a non-empty token and a whole-number id signs in. A 401 or 403 is a
    // refusal that carries the server's message, or the generic sign-in text when the server gives
    // none. Any other shape, including a 200 whose body is an array, plain text, a text or
    // fractional id, or a missing or empty token, counts as a connection failure.
    void login_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<LoginResult::Outcome>("outcome");
        QTest::addColumn<QString>("message");
        const QString connectionError = u"Ошибка соединения с сервером"_s;
        QTest::newRow("200")
            << route(200, u"{\"token\":\"tok-1\",\"user\":{\"id\":42,\"email\":\"Ann@Example.com\"}}"_s)
            << LoginResult::Outcome::SignedIn << QString();
        QTest::newRow("401 with message") << route(401, u"{\"message\":\"Неверный пароль\"}"_s)
                                          << LoginResult::Outcome::Refused << u"Неверный пароль"_s;
        QTest::newRow("403 without message")
            << route(403, u"{}"_s) << LoginResult::Outcome::Refused << u"Ошибка входа"_s;
        QTest::newRow("500 with HTML") << route(500, u"<html><body>Internal error</body></html>"_s, false, u"text/html"_s)
                                       << LoginResult::Outcome::Failed << connectionError;
        QTest::newRow("200 not JSON") << route(200, u"OK"_s) << LoginResult::Outcome::Failed << connectionError;
        QTest::newRow("200 array") << route(200, u"[1]"_s) << LoginResult::Outcome::Failed << connectionError;
        QTest::newRow("200 user without id")
            << route(200, u"{\"token\":\"t\",\"user\":{\"email\":\"a@b.c\"}}"_s) << LoginResult::Outcome::Failed
            << connectionError;
        QTest::newRow("200 id as text")
            << route(200, u"{\"token\":\"t\",\"user\":{\"id\":\"42\",\"email\":\"a@b.c\"}}"_s)
            << LoginResult::Outcome::Failed << connectionError;
        QTest::newRow("200 id with fraction")
            << route(200, u"{\"token\":\"t\",\"user\":{\"id\":4.5,\"email\":\"a@b.c\"}}"_s)
            << LoginResult::Outcome::Failed << connectionError;
        QTest::newRow("200 empty token")
            << route(200, u"{\"token\":\"\",\"user\":{\"id\":1,\"email\":\"a@b.c\"}}"_s)
            << LoginResult::Outcome::Failed << connectionError;
        QTest::newRow("200 without token")
            << route(200, u"{\"user\":{\"id\":1,\"email\":\"a@b.c\"}}"_s) << LoginResult::Outcome::Failed
            << connectionError;
    }

    // The password holds a quote, a space and a non-ASCII letter, so the body check below proves
    // it is JSON-escaped and UTF-8 encoded rather than pasted into the text.
    void login()
    {
        QFETCH(QString, answer);
        QFETCH(LoginResult::Outcome, outcome);
        QFETCH(QString, message);
        PeerProcess peer;
        QVERIFY2(startServer(peer, u"POST /api/auth/login"_s, answer), qPrintable(peer.errorText()));

        const LoginResult result =
            TestSupport::await(ApiAuthService::login(u"ann@example.com"_s, u"pa\"ss wörd"_s));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.message, message);
        if (outcome == LoginResult::Outcome::SignedIn) {
            QCOMPARE(result.token, u"tok-1"_s);
            QCOMPARE(result.userId, 42);
            // The e-mail comes back in the server's letter case, not the lowercase address that
            // was sent, so the result takes it from the answer.
            QCOMPARE(result.email, u"Ann@Example.com"_s);
        }

        const QList<RecordMap> seen = requests(peer);
        // Exactly one request is seen in every row, so a refused or failed sign-in is not retried.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).value(u"method"_s).toString(), u"POST"_s);
        QCOMPARE(seen.at(0).value(u"path"_s).toString(), u"/api/auth/login"_s);
        const RecordMap headers = seen.at(0).value(u"headers"_s).toMap();
        QCOMPARE(headers.value(u"content-type"_s).toString(), u"application/json"_s);
        // The sign-in request itself carries no authorization header.
        QVERIFY(!headers.contains(u"authorization"_s));
        const RecordMap body = JsonCodec::parse(seen.at(0).value(u"body"_s).toString().toUtf8()).toMap();
        // The body has exactly these two keys and nothing more.
        QCOMPARE(body.keys(), (QStringList{u"email"_s, u"password"_s}));
        QCOMPARE(body.value(u"email"_s).toString(), u"ann@example.com"_s);
        QCOMPARE(body.value(u"password"_s).toString(), u"pa\"ss wörd"_s);
    }

    // A sign-in answer is read as it arrives and refused past the bound, as if none had come,
    // whether the server announces its length or streams it until it closes.
    void answerSizeBound_data()
    {
        QTest::addColumn<qint64>("padBytes");
        QTest::addColumn<bool>("noLength");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<LoginResult::Outcome>("outcome");
        // Worked numbers: a pad of bound minus the body length makes an answer of exactly bound
        // bytes, and it still signs in. A pad of bound gives bound plus the body length and fails,
        // so the limit is inclusive. The 200-times rows only show that a much larger answer fails
        // as well.
        const qint64 bound = ApiAuthService::maxAnswerBytes();
        const qint64 body = qint64(kSignedIn.toUtf8().size());
        QTest::newRow("announced, over") << bound << false << false << false << LoginResult::Outcome::Failed;
        QTest::newRow("streamed, over") << bound << true << false << false << LoginResult::Outcome::Failed;
        QTest::newRow("streamed, far over") << 200 * bound << true << false << false << LoginResult::Outcome::Failed;
        QTest::newRow("streamed, at the bound") << bound - body << true << false << false << LoginResult::Outcome::SignedIn;
        QTest::newRow("chunked, far over") << 200 * bound << false << true << false << LoginResult::Outcome::Failed;
        QTest::newRow("chunked, at the bound") << bound - body << false << true << false << LoginResult::Outcome::SignedIn;
        // Asked for as it is, a compressed answer is refused, not inflated on the window's thread.
        QTest::newRow("compressed, small") << qint64(0) << false << false << true << LoginResult::Outcome::Failed;
    }
    void answerSizeBound()
    {
        QFETCH(qint64, padBytes);
        QFETCH(bool, noLength);
        QFETCH(bool, chunked);
        QFETCH(bool, gzip);
        QFETCH(LoginResult::Outcome, outcome);
        // The route is parsed back into a map so the size and transfer flags can be added before
        // it is written out again for the peer.
        RecordMap answer = JsonCodec::parse(route(200, kSignedIn).toUtf8()).toMap();
        answer.insert(u"padBytes"_s, Value(padBytes));
        answer.insert(u"noLength"_s, Value(noLength));
        answer.insert(u"chunked"_s, Value(chunked));
        answer.insert(u"gzip"_s, Value(gzip));
        PeerProcess peer;
        QVERIFY2(startServer(peer, u"POST /api/auth/login"_s, QString::fromUtf8(JsonCodec::write(Value(answer)))),
                 qPrintable(peer.errorText()));
        const LoginResult result = TestSupport::await(ApiAuthService::login(u"a@b.c"_s, u"secret1"_s));
        QCOMPARE(result.outcome, outcome);
        // A failed answer leaves the token empty, so nothing from a partly read body reaches the
        // caller.
        QCOMPARE(result.token, outcome == LoginResult::Outcome::SignedIn ? u"tok-1"_s : QString());
        if (outcome == LoginResult::Outcome::Failed)
            QCOMPARE(result.message, u"Ошибка соединения с сервером"_s);
    }

    // Points at a port nothing listens on, so the request fails before any answer and maps to the
    // same connection text as a bad answer.
    void loginWithoutAServer()
    {
        SettingsStore::setString(ApiAuthService::baseUrlKey(), u"http://127.0.0.1:%1/api"_s.arg(closedPort()));
        const LoginResult result = TestSupport::await(ApiAuthService::login(u"a@b.c"_s, u"secret1"_s));
        QCOMPARE(result.outcome, LoginResult::Outcome::Failed);
        QCOMPARE(result.message, u"Ошибка соединения с сервером"_s);
    }

    void loginToAServerThatNeverAnswers()
    {
        PeerProcess peer;
        QVERIFY2(startServer(peer, u"POST /api/auth/login"_s, route(200, {}, true)), qPrintable(peer.errorText()));
        // Set after the peer starts, so only the login request runs under it; 400 ms instead of
        // the 30 s default keeps the test short.
        ApiAuthService::setTimeout(std::chrono::milliseconds(400));
        QElapsedTimer clock;
        clock.start();
        const LoginResult result = TestSupport::await(ApiAuthService::login(u"a@b.c"_s, u"secret1"_s));
        QCOMPARE(result.outcome, LoginResult::Outcome::Failed);
        QCOMPARE(result.message, u"Ошибка соединения с сервером"_s);
        // The lower bound of 350 allows timer slack below 400 ms and shows the request waited
        // rather than failing at once. The upper bound shows the shortened timeout ended the wait,
        // not the 30 s one.
        QVERIFY(clock.elapsed() >= 350);
        QVERIFY(clock.elapsed() < 5000);
    }

    // Only http addresses are used: with an ftp scheme or with no scheme, nothing is sent and the
    // peer logs zero requests. A trailing slash on the base still reaches the /api/test route.
    void baseAddressSetting_data()
    {
        QTest::addColumn<QString>("base"); // %1 is the stand-in's port
        QTest::addColumn<bool>("reached");
        QTest::newRow("plain") << u"http://127.0.0.1:%1/api"_s << true;
        QTest::newRow("trailing slash") << u"http://127.0.0.1:%1/api/"_s << true;
        QTest::newRow("not a web address") << u"ftp://127.0.0.1:%1/api"_s << false;
        QTest::newRow("no scheme") << u"127.0.0.1:%1/api"_s << false;
    }

    void baseAddressSetting()
    {
        QFETCH(QString, base);
        QFETCH(bool, reached);
        PeerProcess peer;
        QVERIFY2(startServer(peer, u"GET /api/test"_s, route(200, u"{\"message\":\"up\"}"_s)), qPrintable(peer.errorText()));
        // Overwrites the address startServer just wrote, putting the peer's port into the row's
        // pattern.
        SettingsStore::setString(ApiAuthService::baseUrlKey(), base.arg(peer.port()));
        const RecordMap result = TestSupport::await(ApiAuthService::checkServer());
        QCOMPARE(result.value(u"success"_s).toBool(), reached);
        QCOMPARE(requests(peer).size(), reached ? 1 : 0);
    }

    void defaultBaseAddress()
    {
        SettingsStore::remove(ApiAuthService::baseUrlKey());
        // With the setting removed, the getter falls back to the built-in default, which is
        // checked here only for an https scheme and the /api suffix.
        QCOMPARE(ApiAuthService::baseUrl(), ApiAuthService::defaultBaseUrl());
        QVERIFY(ApiAuthService::defaultBaseUrl().startsWith(u"https://"_s));
        QVERIFY(ApiAuthService::defaultBaseUrl().endsWith(u"/api"_s));
    }

    // Only status 201 is a success, with the server's message or an empty one. A 200 is a failure
    // even when it carries a message, and that message is passed on. A message that is not text
    // falls back to the generic registration error. An answer that is not JSON, at any status,
    // gives the connection text, which differs from the one sign-in uses.
    void registration_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("201") << route(201, u"{\"message\":\"Создано\"}"_s) << true << u"Создано"_s;
        QTest::newRow("201 without message") << route(201, u"{}"_s) << true << QString();
        QTest::newRow("201 not JSON") << route(201, u"Created"_s) << false << u"Ошибка подключения к серверу"_s;
        QTest::newRow("200 with message") << route(200, u"{\"message\":\"Уже существует\"}"_s) << false
                                          << u"Уже существует"_s;
        QTest::newRow("200 without message") << route(200, u"{}"_s) << false << u"Ошибка регистрации"_s;
        QTest::newRow("409 message not text") << route(409, u"{\"message\":17}"_s) << false << u"Ошибка регистрации"_s;
        QTest::newRow("502 HTML") << route(502, u"<h1>Bad gateway</h1>"_s, false, u"text/html"_s) << false
                                  << u"Ошибка подключения к серверу"_s;
    }

    void registration()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(QString, message);
        PeerProcess peer;
        QVERIFY2(startServer(peer, u"POST /api/auth/register"_s, answer), qPrintable(peer.errorText()));
        const RecordMap result = TestSupport::await(ApiAuthService::registerAccount(u"new@example.com"_s, u"secret1"_s));
        QCOMPARE(result.value(u"success"_s), Value(success));
        QCOMPARE(result.value(u"message"_s), Value(message));
        const QList<RecordMap> seen = requests(peer);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).value(u"path"_s).toString(), u"/api/auth/register"_s);
        const RecordMap body = JsonCodec::parse(seen.at(0).value(u"body"_s).toString().toUtf8()).toMap();
        QCOMPARE(body.value(u"email"_s).toString(), u"new@example.com"_s);
        QCOMPARE(body.value(u"password"_s).toString(), u"secret1"_s);
    }

    // Registration reports an unreachable server with its own connection text, not the one login
    // returns.
    void registrationWithoutAServer()
    {
        SettingsStore::setString(ApiAuthService::baseUrlKey(), u"http://127.0.0.1:%1/api"_s.arg(closedPort()));
        const RecordMap result = TestSupport::await(ApiAuthService::registerAccount(u"a@b.c"_s, u"secret1"_s));
        QCOMPARE(result.value(u"success"_s), Value(false));
        QCOMPARE(result.value(u"message"_s), Value(u"Ошибка подключения к серверу"_s));
    }

    // A 200 JSON answer is a success only when it has a message, which is passed on. Anything else
    // at 200 gives the generic cannot-connect text, and so does a server that never answers. A 503
    // has its own unavailable text.
    void serverCheck_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("200") << route(200, u"{\"message\":\"Сервер работает\"}"_s) << true << u"Сервер работает"_s;
        QTest::newRow("200 without message") << route(200, u"{}"_s) << false << u"Не удалось подключиться к серверу"_s;
        QTest::newRow("200 not JSON") << route(200, u"up"_s) << false << u"Не удалось подключиться к серверу"_s;
        QTest::newRow("503") << route(503, u"{\"message\":\"down\"}"_s) << false << u"Сервер недоступен"_s;
        QTest::newRow("never answers") << route(200, {}, true) << false << u"Не удалось подключиться к серверу"_s;
    }

    void serverCheck()
    {
        QFETCH(QString, answer);
        QFETCH(bool, success);
        QFETCH(QString, message);
        PeerProcess peer;
        QVERIFY2(startServer(peer, u"GET /api/test"_s, answer), qPrintable(peer.errorText()));
        // This 500 ms timeout is what ends the never-answers row; the other rows are answered
        // before it expires.
        ApiAuthService::setTimeout(std::chrono::milliseconds(500));
        const RecordMap result = TestSupport::await(ApiAuthService::checkServer());
        QCOMPARE(result.value(u"success"_s), Value(success));
        QCOMPARE(result.value(u"message"_s), Value(message));
        const QList<RecordMap> seen = requests(peer);
        // Even in the never-answers row the request is logged, though no answer follows.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).value(u"method"_s).toString(), u"GET"_s);
    }

    // Each row gives the three expected error texts, with empty meaning the field passes. The
    // e-mail rule accepts a leading blank and text after a part that already looks valid, and
    // rejects a missing dot after @, two @ signs and nothing before @. Length counts characters:
    // six Cyrillic letters pass though they are twelve bytes in UTF-8, while five digits fail. The
    // confirmation is compared with letter case.
    void formChecks_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("confirmationError");
        QTest::newRow("all good") << u"ann@example.com"_s << u"secret"_s << u"secret"_s << QString() << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString() << u"Введите email"_s << u"Введите пароль"_s
                               << u"Подтвердите пароль"_s;
        QTest::newRow("leading blank passes") << u" ann@example.com"_s << u"secret"_s << u"secret"_s << QString()
                                              << QString() << QString();
        QTest::newRow("no dot after @") << u"ann@example"_s << u"secret"_s << u"secret"_s
                                        << u"Введите корректный email"_s << QString() << QString();
        QTest::newRow("two @") << u"a@b@c.d"_s << u"secret"_s << u"secret"_s << u"Введите корректный email"_s
                               << QString() << QString();
        QTest::newRow("nothing before @") << u"@b.c"_s << u"secret"_s << u"secret"_s << u"Введите корректный email"_s
                                          << QString() << QString();
        QTest::newRow("trailing text after a match") << u"a@b.c@"_s << u"secret"_s << u"secret"_s << QString()
                                                     << QString() << QString();
        QTest::newRow("five characters") << u"a@b.c"_s << u"12345"_s << u"12345"_s << QString()
                                         << u"Пароль должен содержать не менее 6 символов"_s << QString();
        QTest::newRow("six Cyrillic characters") << u"a@b.c"_s << u"пароль"_s << u"пароль"_s << QString() << QString()
                                                 << QString();
        QTest::newRow("mismatch") << u"a@b.c"_s << u"secret"_s << u"secreT"_s << QString() << QString()
                                  << u"Пароли не совпадают"_s;
    }

    void formChecks()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        QFETCH(QString, confirmationError);
        QCOMPARE(AuthFormRules::emailError(email), emailError);
        QCOMPARE(AuthFormRules::passwordError(password), passwordError);
        QCOMPARE(AuthFormRules::confirmationError(confirmation, password), confirmationError);
    }

    // A null string in a column means the item is not written at all; an empty string is written.
    // Either store signs the user in on its own when it holds a non-empty token, and an empty
    // value in either counts as none.
    void isAuthenticated_data()
    {
        QTest::addColumn<QString>("storedToken"); // null: no entry
        QTest::addColumn<QString>("legacyToken"); // null: no key
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing") << QString() << QString() << false;
        QTest::newRow("token") << u"tok"_s << QString() << true;
        QTest::newRow("empty token") << u""_s << QString() << false;
        QTest::newRow("earlier version's key") << QString() << u"old-token"_s << true;
        QTest::newRow("empty earlier key") << QString() << u""_s << false;
    }

    void isAuthenticated()
    {
        QFETCH(QString, storedToken);
        QFETCH(QString, legacyToken);
        QFETCH(bool, expected);
        // isNull rather than isEmpty, so the empty-token rows really store an empty value and test
        // that it is ignored.
        if (!storedToken.isNull())
            TestSupport::await(CredentialStore::writeSecret(AuthService::tokenEntry(), storedToken));
        if (!legacyToken.isNull())
            SettingsStore::setString(AuthService::legacyTokenKey(), legacyToken);
        QCOMPARE(TestSupport::await(AuthService::isAuthenticated()), expected);
    }

    void saveUserDataStoresEverythingAndLoadsTheAccount()
    {
        // A legacy token is set first so the save can be seen to remove it.
        SettingsStore::setString(AuthService::legacyTokenKey(), u"old-token"_s);
        std::optional<qint64> idSeenByLoader;
        // The loader runs inside saveUserData; reading the id here proves the id is already in
        // settings when the account's records are loaded.
        AuthService::setRecordLoader([&]() -> QCoro::Task<void> {
            idSeenByLoader = SettingsStore::getInt(AuthService::userIdKey());
            co_return;
        });
        TestSupport::await(AuthService::saveUserData(u"tok-9"_s, 9, u"nine@example.com"_s));
        QCOMPARE(idSeenByLoader, std::optional<qint64>(9));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(AuthService::tokenEntry())), std::optional<QString>(u"tok-9"_s));
        QCOMPARE(SettingsStore::getInt(AuthService::userIdKey()), std::optional<qint64>(9));
        QCOMPARE(SettingsStore::getString(AuthService::userEmailKey()), std::optional<QString>(u"nine@example.com"_s));
        QVERIFY(!SettingsStore::contains(AuthService::legacyTokenKey()));
        // The token is never in clear in the settings file.
        QVERIFY(!TestSupport::readFile(SettingsStore::fileName()).contains("tok-9"));
    }

    void failedSaveLeavesNoSignIn()
    {
        // The co_return makes the lambda a coroutine, so the throw is stored in the task and
        // surfaces when saveUserData awaits it rather than at the call.
        AuthService::setRecordLoader([]() -> QCoro::Task<void> {
            throw AppError(u"records unreadable"_s);
            co_return;
        });
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::await(AuthService::saveUserData(u"tok"_s, 3, u"a@b.c"_s)));
        // Together with the previous test, where the loader saw the id already stored, this shows
        // a failed load takes back the id, the e-mail and the token written before it.
        QVERIFY(!SettingsStore::contains(AuthService::userIdKey()));
        QVERIFY(!SettingsStore::contains(AuthService::userEmailKey()));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(AuthService::tokenEntry())), std::optional<QString>());
        QVERIFY(!TestSupport::await(AuthService::isAuthenticated()));
    }

    void logoutRemovesEverySignInItem()
    {
        AuthService::setRecordLoader([]() -> QCoro::Task<void> { co_return; });
        TestSupport::await(AuthService::saveUserData(u"tok"_s, 5, u"five@example.com"_s));
        SettingsStore::setString(AuthService::legacyTokenKey(), u"old"_s);
        // An unrelated setting, kept to show that logout removes only sign-in items and not the
        // whole settings file.
        SettingsStore::setBool(u"minimize_to_tray"_s, true);
        TestSupport::await(AuthService::logout());
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(AuthService::tokenEntry())), std::optional<QString>());
        for (const QString &key : {AuthService::legacyTokenKey(), AuthService::userIdKey(), AuthService::userEmailKey()})
            QVERIFY2(!SettingsStore::contains(key), qPrintable(key));
        QVERIFY(SettingsStore::contains(u"minimize_to_tray"_s));
        QVERIFY(!TestSupport::await(AuthService::isAuthenticated()));
    }
};

// Runs with a core application only, without widgets.
QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
