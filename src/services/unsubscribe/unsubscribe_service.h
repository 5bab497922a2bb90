#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quillora {

// The pull of unsubscribed addresses from the unsubscribe service. Its base address is the
// setting "unsubscribe_service_url"; its key lives in the credential storage under
// "unsubscribe_service.apiKey" and travels only in the "X-API-Key" header to that address
// (redirects are not followed, TLS errors are not ignored).
class UnsubscribeService {
public:
    static QString baseUrlKey();     // "unsubscribe_service_url"
    static QString defaultBaseUrl(); // "https://unsubscribe.quillora.app"
    static QString baseUrl();
    static QString apiKeyEntry(); // "unsubscribe_service.apiKey"

    // An https address with a host, or an http one to this machine (localhost, a loopback
    // address): the key never crosses a network in plain text.
    static bool isValidBaseUrl(const QString &baseUrl);
    static QCoro::Task<bool> hasApiKey();
    // Stores the base address with its key: the key given, through the check every key
    // passes, or when none is given the one stored, which then goes with the new address.
    // Whole or nothing, and in turn with the pulls: a pull sends the key saved with the
    // address it goes to. Throws AppError for an address that is not valid, a key refused by
    // the check, or a write that failed (then address and key stay as they were).
    static QCoro::Task<void> saveSettings(QString baseUrl, QString apiKey);

    // GET base + "/api/unsubscribed". The addresses in the answer's order, repeats kept.
    // Throws AppError: no key stored, a key saved for another address than the stored one
    // (keySavedForAnotherAddressNotice(), nothing sent), a stored key the check refuses,
    // no connection, the time-out, a status other than 200 ("Ошибка сервера: " and the
    // status), or a body that is not a JSON array.
    static QCoro::Task<QStringList> fetchUnsubscribed();
    // The error of a pull refused before sending because the key stored was saved for another
    // address than the one stored: it tells the user to save the settings with the key again.
    static QString keySavedForAnotherAddressNotice();

    // The addresses of an answer body: an array whose items are texts or objects with a text
    // under "email", each trimmed; items without such a text holding "@" are left out. contentType decides the
    // character set (UTF-8 when it names none). Throws AppError.
    static QStringList addressesOf(const QByteArray &body, const QString &contentType = {});

    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout);
    // A list longer than this (16 MB, some 300,000 addresses) is refused while it is read and
    // nothing is stored.
    static qint64 maxAnswerBytes() { return 16 * 1024 * 1024; }
};

} // namespace quillora
