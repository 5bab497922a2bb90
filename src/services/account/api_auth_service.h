#pragma once

#include "models/record_map.h"
#include "models/value.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

namespace quillora {

// What a sign-in call came to.
struct LoginResult {
    enum class Outcome {
        SignedIn, // status 200 with a token and the user's id and e-mail
        Refused,  // another status; message is the server's text or "Ошибка входа"
        Failed,   // no answer, a time-out or an answer that is not what the server sends
    };
    Outcome outcome = Outcome::Failed;
    QString message; // for Refused and Failed; shown to the user as plain text
    QString token;
    qint64 userId = 0;
    QString email;
};

// The calls to the maker's account server. Its base address (scheme, host and "/api") is the
// setting "account_server_url". Every call gives up after timeout() (30 s), which counts as
// no connection. None of them throws.
class ApiAuthService {
public:
    static QString baseUrlKey();     // "account_server_url"
    static QString defaultBaseUrl(); // "https://api.quillora.app/api"
    static QString baseUrl();

    // POST base + "/auth/login" with {"email", "password"}.
    static QCoro::Task<LoginResult> login(QString email, QString password);
    // POST base + "/auth/register"; {"success": bool, "message": text}. Only status 201 is
    // success; message is the server's text, "Ошибка регистрации" when a refusal has none,
    // "Ошибка подключения к серверу" when there was no usable answer.
    static QCoro::Task<RecordMap> registerAccount(QString email, QString password);
    // GET base + "/test"; {"success": bool, "message": text}: the server's text on 200,
    // "Сервер недоступен" on another status, "Не удалось подключиться к серверу" otherwise.
    static QCoro::Task<RecordMap> checkServer();

    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout);
    // An answer longer than this (1 MB; real ones are a few hundred bytes) is refused while it
    // is read, as if no answer had come.
    static qint64 maxAnswerBytes() { return 1024 * 1024; }
};

} // namespace quillora
