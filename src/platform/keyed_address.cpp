#include "platform/keyed_address.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "platform/credential_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <exception>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

const QString kAddress = u"address"_s;
const QString kKey = u"key"_s;

} // namespace

QString KeyedAddress::boundText(const QString &address, const QString &key)
{
    const QJsonObject bound{{kAddress, address.trimmed()}, {kKey, key}};
    return QString::fromUtf8(QJsonDocument(bound).toJson(QJsonDocument::Compact));
}

KeyedAddress::Bound KeyedAddress::fromStoredText(const QString &text)
{
    // Anything else, a key that happens to start with a brace included, is a key stored alone.
    if (text.startsWith(u'{')) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        const QJsonObject map = document.object();
        if (document.isObject() && map.size() == 2 && map.value(kAddress).isString() && map.value(kKey).isString())
            return {map.value(kAddress).toString(), map.value(kKey).toString()};
    }
    return {std::nullopt, text};
}

bool KeyedAddress::sameAddress(const QString &first, const QString &second)
{
    const auto placeOf = [](const QString &text) -> std::optional<QString> {
        QUrl url(text.trimmed(), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        url.setScheme(url.scheme().toLower());
        url.setHost(url.host().toLower());
        if ((url.scheme() == u"https"_s && url.port() == 443) || (url.scheme() == u"http"_s && url.port() == 80))
            url.setPort(-1);
        url = url.adjusted(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
        // A web address without a path is the root: "https://h" and "https://h/" are one place.
        if (url.path().isEmpty())
            url.setPath(u"/"_s);
        return url.toString(QUrl::FullyEncoded);
    };
    const std::optional<QString> a = placeOf(first);
    const std::optional<QString> b = placeOf(second);
    if (a && b)
        return *a == *b;
    return first.trimmed() == second.trimmed();
}

QString KeyedAddress::savedForAnotherAddressMessage(const QString &what, const QString &where)
{
    return what + u" сохранён для другого адреса, поэтому запрос не отправлен. "_s
           + u"Откройте "_s + where + u", введите ключ заново и сохраните настройки"_s;
}

QCoro::Task<KeyedAddress::Found> KeyedAddress::keyFor(QString address)
{
    const std::optional<QString> stored = co_await CredentialStore::readSecret(m_keyEntry);
    if (!stored)
        co_return Found{};
    Bound bound = fromStoredText(*stored);
    if (bound.address && !sameAddress(*bound.address, address)) {
        Console::print(u"The key stored under \""_s + m_keyEntry
                       + u"\" was saved for another address and is not used; save the settings again"_s);
        co_return Found{std::nullopt, true};
    }
    co_return Found{std::move(bound.key), false};
}

QCoro::Task<void> KeyedAddress::store(QString address, QString key, std::function<void()> commit)
{
    // Read before anything is written: a failure here changes nothing.
    const std::optional<QString> previous = co_await CredentialStore::readSecret(m_keyEntry);
    std::exception_ptr failed;
    bool written = false;
    try {
        if (key.isEmpty())
            co_await CredentialStore::removeSecret(m_keyEntry);
        else
            co_await CredentialStore::writeSecret(m_keyEntry, boundText(address, key));
        written = true;
        commit();
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed)
        co_return;
    // Also after a write that timed out: it may still land, and this one comes after it.
    try {
        if (previous)
            co_await CredentialStore::writeSecret(m_keyEntry, *previous);
        else
            co_await CredentialStore::removeSecret(m_keyEntry);
    } catch (const std::exception &error) {
        Console::print(u"Could not put back the key stored under \""_s + m_keyEntry + u"\": "_s + errorText(error));
        // The user must hear that the key before is gone too, or the next request's refusal
        // comes as a surprise. Only when it is sure: a write that failed or timed out may have
        // changed nothing, or may still land ahead of the put-back queued behind it.
        if (!written)
            std::rethrow_exception(failed);
        QString reason = u"неизвестная ошибка"_s;
        try {
            std::rethrow_exception(failed);
        } catch (const std::exception &first) {
            reason = errorText(first);
        } catch (...) {
        }
        throw AppError(reason + u". "_s + keyNotPutBackNotice());
    }
    std::rethrow_exception(failed);
}

QString KeyedAddress::keyNotPutBackNotice()
{
    return u"Прежний ключ вернуть не удалось: пока настройки не сохранены с ключом заново, запросы с ним не "
           u"отправляются"_s;
}

} // namespace quillora
