/*
 * Signs in, registers and checks the account server through one shared network manager. Every call
 * goes through send, which builds the URL from the stored or default base address, caps the
 * answer's size and total time, and reduces the reply to an Answer. The public methods then parse
 * the body as a JSON object and turn status codes and fields into results, falling back to a fixed
 * connection-failure message for any answer they cannot use. The timeout is process-wide state:
 * setTimeout changes it for every later request.
 */
#include "services/account/api_auth_service.h"

#include "models/json_codec.h"
#include "platform/bounded_reply_reader.h"
#include "platform/console.h"
#include "platform/settings_store.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Thirty seconds by default; each request reads it when it starts its abort timer.
std::chrono::milliseconds g_timeout{30000};

// received stays false for a bad address, a transport error, a timeout abort, or an answer refused
// for size or compression.
struct Answer {
    bool received = false; // an HTTP status came back
    int status = 0;
    QByteArray body;
};

QNetworkAccessManager &network()
{
    // Created on first use and never deleted here, so every request shares one manager and its
    // redirect policy.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager;
        // Sign-in data must never be replayed to another host by a redirect.
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *manager;
}

QUrl endpoint(const QString &path)
{
    QString base = ApiAuthService::baseUrl().trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    QUrl url(base + path, QUrl::StrictMode);
    // An empty URL is the failure signal that send checks with isEmpty.
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
        return {};
    return url;
}

QCoro::Task<Answer> send(QByteArray method, QString path, QByteArray body)
{
    const QUrl url = endpoint(path);
    if (url.isEmpty()) {
        Console::print(u"ApiAuthService: the account server address in the settings is not a web address"_s);
        co_return Answer{};
    }
    QNetworkRequest request(url);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    BoundedReplyReader::askUncompressed(request);
    // A QPointer becomes null if the reply is destroyed while awaiting, which the check after the
    // await relies on.
    QPointer<QNetworkReply> reply = method == "POST" ? network().post(request, body) : network().get(request);
    BoundedReplyReader reader(reply.data(), ApiAuthService::maxAnswerBytes());
    // A whole-request limit: a server that trickles bytes must not hold the screen for ever.
    QTimer::singleShot(g_timeout, Qt::PreciseTimer, reply.data(), [reply] {
        if (reply && reply->isRunning())
            reply->abort();
    });
    co_await qCoro(reply.data()).waitForFinished();
    Answer answer;
    if (reply == nullptr)
        co_return answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Size and encoding refusals are checked before the status, so a cut-off or compressed body is
    // never handed back as received.
    if (reader.exceeded()) {
        Console::print(u"ApiAuthService: "_s + QString::fromLatin1(method) + u" "_s + path
                       + u" refused: the answer is larger than "_s + BoundedReplyReader::megabytes(reader.maxBytes()));
    } else if (!reader.refusedEncoding().isEmpty()) {
        Console::print(u"ApiAuthService: "_s + QString::fromLatin1(method) + u" "_s + path
                       + u" refused: the answer came compressed ("_s + reader.refusedEncoding()
                       + u") though it was asked for uncompressed"_s);
    } else if (status.isValid() && reply->error() != QNetworkReply::OperationCanceledError) {
        answer.received = true;
        answer.status = status.toInt();
        answer.body = reader.takeBody();
    } else {
        Console::print(u"ApiAuthService: "_s + QString::fromLatin1(method) + u" "_s + path + u" failed: "_s
                       + reply->errorString());
    }
    reply->deleteLater();
    co_return answer;
}

// The body as a JSON object, or nullopt when it is anything else.
std::optional<RecordMap> objectBody(const QByteArray &body)
{
    try {
        // Parse errors are swallowed, and valid JSON that is not an object, such as an array, also
        // gives nullopt.
        Value value = JsonCodec::parse(body);
        if (value.isMap())
            return std::move(value.toMap());
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

QString textField(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    // A missing or non-string field gives an empty string, which callers treat as no message.
    return value != nullptr && value->isString() ? value->toString() : QString();
}

QByteArray credentialsBody(const QString &email, const QString &password)
{
    return JsonCodec::write(Value(RecordMap{{u"email"_s, Value(email)}, {u"password"_s, Value(password)}}));
}

} // namespace

QString ApiAuthService::baseUrlKey() { return u"account_server_url"_s; }
QString ApiAuthService::defaultBaseUrl() { return u"https://api.quillora.app/api"_s; }

QString ApiAuthService::baseUrl()
{
    const std::optional<QString> stored = SettingsStore::getString(baseUrlKey());
    // A blank or whitespace-only setting falls back to the default; a usable one is returned
    // untrimmed and trimmed later by endpoint.
    return stored && !stored->trimmed().isEmpty() ? *stored : defaultBaseUrl();
}

std::chrono::milliseconds ApiAuthService::timeout() { return g_timeout; }
void ApiAuthService::setTimeout(std::chrono::milliseconds timeout) { g_timeout = timeout; }

QCoro::Task<LoginResult> ApiAuthService::login(QString email, QString password)
{
    LoginResult result;
    // Every early return below carries this message.
    result.message = u"Ошибка соединения с сервером"_s;
    const Answer answer = co_await send("POST", u"/auth/login"_s, credentialsBody(email, password));
    if (!answer.received)
        co_return result;
    const std::optional<RecordMap> body = objectBody(answer.body);
    if (!body)
        co_return result;
    // Only a JSON-object body counts as a refusal: 401 with {"message":"…"} gives Refused with
    // that text, while 401 with an HTML page stays a connection error.
    if (answer.status != 200) {
        const QString message = textField(*body, u"message"_s);
        result.outcome = LoginResult::Outcome::Refused;
        result.message = message.isEmpty() ? u"Ошибка входа"_s : message;
        co_return result;
    }
    const Value *token = body->find(u"token"_s);
    const Value *user = body->find(u"user"_s);
    // A 200 without a non-empty string token and a user object is treated like a connection
    // failure.
    if (token == nullptr || !token->isString() || token->toString().isEmpty() || user == nullptr || !user->isMap())
        co_return result;
    const Value *id = user->toMap().find(u"id"_s);
    const Value *userEmail = user->toMap().find(u"email"_s);
    // An id sent in another form, such as the string "7", also fails.
    if (id == nullptr || !id->isInt() || userEmail == nullptr || !userEmail->isString())
        co_return result;
    result.outcome = LoginResult::Outcome::SignedIn;
    result.message.clear();
    result.token = token->toString();
    result.userId = id->toInt();
    result.email = userEmail->toString();
    co_return result;
}

QCoro::Task<RecordMap> ApiAuthService::registerAccount(QString email, QString password)
{
    const RecordMap failure{{u"success"_s, Value(false)}, {u"message"_s, Value(u"Ошибка подключения к серверу"_s)}};
    const Answer answer = co_await send("POST", u"/auth/register"_s, credentialsBody(email, password));
    if (!answer.received)
        co_return failure;
    const std::optional<RecordMap> body = objectBody(answer.body);
    if (!body)
        co_return failure;
    const QString message = textField(*body, u"message"_s);
    // Only 201 means success, so a 200 is reported as a failure; the success message may be empty.
    if (answer.status == 201)
        co_return RecordMap{{u"success"_s, Value(true)}, {u"message"_s, Value(message)}};
    co_return RecordMap{{u"success"_s, Value(false)},
                        {u"message"_s, Value(message.isEmpty() ? u"Ошибка регистрации"_s : message)}};
}

QCoro::Task<RecordMap> ApiAuthService::checkServer()
{
    const RecordMap failure{{u"success"_s, Value(false)}, {u"message"_s, Value(u"Не удалось подключиться к серверу"_s)}};
    const Answer answer = co_await send("GET", u"/test"_s, {});
    if (!answer.received)
        co_return failure;
    // The status is checked before the body, so any non-200 answer reports the server as
    // unavailable whatever it contains.
    if (answer.status != 200)
        co_return RecordMap{{u"success"_s, Value(false)}, {u"message"_s, Value(u"Сервер недоступен"_s)}};
    const std::optional<RecordMap> body = objectBody(answer.body);
    if (!body)
        co_return failure;
    const Value *message = body->find(u"message"_s);
    if (message == nullptr || !message->isString())
        co_return failure;
    co_return RecordMap{{u"success"_s, Value(true)}, {u"message"_s, *message}};
}

} // namespace quillora
