/*
 * Talks to the remote unsubscribe service. The base address lives in the settings and its key in a
 * shared KeyedAddress, and reads and saves of the two take turns on it, so a pull never pairs a
 * key with another address. fetchUnsubscribed builds the endpoint, sends the key in a header,
 * limits the answer's size and the request's time, and passes the body to addressesOf. addressesOf
 * fixes the body's charset and keeps only texts that hold an at sign.
 */
#include "services/unsubscribe/unsubscribe_service.h"

#include "models/json_codec.h"
#include "platform/app_error.h"
#include "platform/bounded_reply_reader.h"
#include "platform/credential_store.h"
#include "platform/keyed_address.h"
#include "platform/secret_transport.h"
#include "platform/settings_store.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Shared by every pull, with a default of 30 seconds; setTimeout changes it for requests started
// afterwards.
std::chrono::milliseconds g_timeout{30000};

QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager;
        // The key rides in a header: a redirect must not carry it to another host.
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *manager;
}

QUrl urlFor(const QString &baseUrl, const QString &path)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
        return {};
    return url;
}

const QString &plainHttpRefused()
{
    static const QString text = u"адрес сервиса отписок должен начинаться с https:// (http:// — только для этого компьютера)"_s;
    return text;
}

// The base address and the key: a save and the reads for a pull take turns here, and the key
// is handed out only beside the address it was saved for.
KeyedAddress &servicePair()
{
    // Constructed on first use with the credential entry name; this is the one pair that
    // hasApiKey, saveSettings and fetchUnsubscribed share.
    static KeyedAddress pair(UnsubscribeService::apiKeyEntry());
    return pair;
}

QUrl endpoint(const QString &baseUrl)
{
    const QUrl url = urlFor(baseUrl, u"/api/unsubscribed"_s);
    // There are two separate refusals: text that is no web address, and a URL that SecretTransport
    // will not send the key to.
    if (url.isEmpty())
        throw AppError(u"адрес сервиса отписок в настройках не является веб-адресом"_s);
    if (!SecretTransport::keepsSecretSafe(url))
        throw AppError(plainHttpRefused());
    return url;
}

QByteArray utf8Body(const QByteArray &body, const QString &contentType)
{
    // The charset name may be quoted and is read up to a quote, semicolon or blank, so
    // "application/json; charset=\"windows-1251\"" gives windows-1251.
    static const QRegularExpression charsetPattern(u"charset\\s*=\\s*\"?([^\";\\s]+)"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charsetPattern.match(contentType);
    // Without a charset, or with UTF-8 under either spelling, the bytes go on unchanged. Any other
    // charset is decoded and re-encoded as UTF-8, and a name the decoder does not know is an
    // error.
    if (!match.hasMatch())
        return body;
    const QString charset = match.captured(1);
    if (charset.compare(u"utf-8"_s, Qt::CaseInsensitive) == 0 || charset.compare(u"utf8"_s, Qt::CaseInsensitive) == 0)
        return body;
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        throw AppError(u"неизвестная кодировка ответа сервиса: "_s + charset);
    const QString text = decoder.decode(body);
    return text.toUtf8();
}

} // namespace

QString UnsubscribeService::baseUrlKey() { return u"unsubscribe_service_url"_s; }
QString UnsubscribeService::defaultBaseUrl() { return u"https://unsubscribe.quillora.app"_s; }
QString UnsubscribeService::apiKeyEntry() { return u"unsubscribe_service.apiKey"_s; }

QString UnsubscribeService::keySavedForAnotherAddressNotice()
{
    return KeyedAddress::savedForAnotherAddressMessage(u"Ключ сервиса отписок"_s, u"«Настройки сервиса отписок»"_s);
}

QString UnsubscribeService::baseUrl()
{
    const std::optional<QString> stored = SettingsStore::getString(baseUrlKey());
    return stored && !stored->trimmed().isEmpty() ? stored->trimmed() : defaultBaseUrl();
}

bool UnsubscribeService::isValidBaseUrl(const QString &baseUrl)
{
    const QUrl url = urlFor(baseUrl, QString());
    return !url.isEmpty() && SecretTransport::keepsSecretSafe(url);
}

QCoro::Task<bool> UnsubscribeService::hasApiKey()
{
    // The turn is held until the coroutine ends, so a save cannot change the address between
    // reading it and looking up its key. An empty key counts as none.
    const AsyncMutex::Lock turn = co_await servicePair().turn();
    const KeyedAddress::Found found = co_await servicePair().keyFor(baseUrl());
    co_return found.key.has_value() && !found.key->isEmpty();
}

QCoro::Task<void> UnsubscribeService::saveSettings(QString baseUrl, QString apiKey)
{
    const QUrl url = urlFor(baseUrl, QString());
    if (url.isEmpty())
        throw AppError(u"адрес сервиса отписок не является веб-адресом"_s);
    if (!SecretTransport::keepsSecretSafe(url))
        throw AppError(plainHttpRefused());
    QString key = SecretTransport::checkedKey(apiKey, url);
    const QString address = baseUrl.trimmed();
    const AsyncMutex::Lock turn = co_await servicePair().turn();
    if (key.isEmpty()) {
        // The key kept goes on with the address saved now, and passes the same check. A key
        // left saved for another address (a save that failed half-way) is kept when it is
        // this address it was saved for.
        KeyedAddress::Found kept = co_await servicePair().keyFor(UnsubscribeService::baseUrl());
        if (kept.savedForAnotherAddress)
            kept = co_await servicePair().keyFor(address);
        if (kept.savedForAnotherAddress)
            throw AppError(u"ключ сервиса отписок сохранён для другого адреса: введите ключ заново"_s);
        key = SecretTransport::checkedKey(kept.key.value_or(QString()), url);
    }
    // store receives the trimmed address, the key and a callback that writes that address to the
    // base address setting.
    co_await servicePair().store(address, key, [&address] { SettingsStore::setString(baseUrlKey(), address); });
}

std::chrono::milliseconds UnsubscribeService::timeout() { return g_timeout; }
void UnsubscribeService::setTimeout(std::chrono::milliseconds timeout) { g_timeout = timeout; }

QStringList UnsubscribeService::addressesOf(const QByteArray &body, const QString &contentType)
{
    Value answer;
    try {
        // JSON errors become an AppError so callers see one error type, and a top level other than
        // a list is refused outright.
        answer = JsonCodec::parse(utf8Body(body, contentType));
    } catch (const JsonError &) {
        throw AppError(u"ответ сервиса не является JSON"_s);
    }
    if (!answer.isList())
        throw AppError(u"ответ сервиса не является списком"_s);
    QStringList addresses;
    // Each item is either a text or a map whose "email" entry is read. For ["x@y", {"email": " z@w
    // "}, 42, {"id": 1}] the result is x@y and z@w.
    for (const Value &item : answer.toList()) {
        const Value *address = &item;
        if (item.isMap())
            address = item.toMap().find(u"email"_s);
        // An item without a text would otherwise be stored as an address such as "null" or
        // "42", which no mail ever goes to.
        // A text without an at sign ("javascript:alert(1)") is no address either.
        if (address == nullptr || !address->isString())
            continue;
        const QString text = address->toString().trimmed();
        if (!text.contains(u'@'))
            continue;
        addresses.append(text);
    }
    return addresses;
}

QCoro::Task<QStringList> UnsubscribeService::fetchUnsubscribed()
{
    QUrl url;
    KeyedAddress::Found found;
    {
        // The address and the key from the same save.
        const AsyncMutex::Lock turn = co_await servicePair().turn();
        // Reading the address, building the endpoint and finding its key all happen under one
        // turn. The block ends the turn before any network traffic, so a slow service does not
        // hold up a save.
        const QString address = baseUrl();
        url = endpoint(address);
        found = co_await servicePair().keyFor(address);
    }
    if (found.savedForAnotherAddress)
        throw AppError(keySavedForAnotherAddressNotice());
    const std::optional<QString> &key = found.key;
    if (!key || key->isEmpty())
        throw AppError(u"ключ сервиса отписок не задан"_s);
    // A key stored before every key was checked (by an earlier version, by hand).
    const QString checkedKey = SecretTransport::checkedKey(*key, url);
    if (checkedKey.isEmpty())
        throw AppError(u"ключ сервиса отписок не задан"_s);

    QNetworkRequest request(url);
    request.setRawHeader("X-API-Key", checkedKey.toUtf8());
    BoundedReplyReader::askUncompressed(request);
    // A QPointer is used because the reply may be deleted while the coroutine waits; it then reads
    // as null.
    QPointer<QNetworkReply> reply = network().get(request);
    BoundedReplyReader reader(reply.data(), maxAnswerBytes());
    // Shared between the timer's lambda and this coroutine, so the coroutine can tell an abort by
    // the timer from other failures.
    auto timedOut = std::make_shared<bool>(false);
    // A whole-request limit: a service that never answers must not leave the sync hanging.
    QTimer::singleShot(g_timeout, Qt::PreciseTimer, reply.data(), [reply, timedOut] {
        if (reply && reply->isRunning()) {
            *timedOut = true;
            reply->abort();
        }
    });
    co_await qCoro(reply.data()).waitForFinished();
    if (reply == nullptr)
        throw AppError(u"запрос к сервису отписок прерван"_s);
    // From here on the reply is released with deleteLater on every return or throw.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply.data(),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // The checks run in this order, and the first that applies names the failure: size limit,
    // compressed answer, time limit, no HTTP status, status other than 200.
    if (reader.exceeded())
        throw AppError(u"ответ сервиса отписок больше "_s + BoundedReplyReader::megabytes(reader.maxBytes())
                       + u" и не прочитан"_s);
    if (!reader.refusedEncoding().isEmpty())
        throw AppError(u"ответ сервиса отписок пришёл сжатым ("_s + reader.refusedEncoding()
                       + u"), хотя запрошен без сжатия, и не прочитан"_s);
    if (*timedOut)
        throw AppError(u"сервис отписок не ответил за %1 с"_s.arg(qMax<qint64>(1, g_timeout.count() / 1000)));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer arrived, so the network's error text is shown.
    if (!status.isValid())
        throw AppError(u"нет связи с сервисом отписок: "_s + reply->errorString());
    if (status.toInt() != 200)
        throw AppError(u"Ошибка сервера: "_s + QString::number(status.toInt()));
    const QByteArray body = reader.takeBody();
    co_return addressesOf(body, reply->header(QNetworkRequest::ContentTypeHeader).toString());
}

} // namespace quillora
