#include "platform/keyed_address.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "platform/credential_store.h"

#include <QJsonDocument>
#include <QJsonObject>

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

QCoro::Task<std::optional<QString>> KeyedAddress::keyFor(QString address)
{
    const std::optional<QString> stored = co_await CredentialStore::readSecret(m_keyEntry);
    if (!stored)
        co_return std::nullopt;
    Bound bound = fromStoredText(*stored);
    if (bound.address && *bound.address != address.trimmed()) {
        Console::print(u"The key stored under \""_s + m_keyEntry
                       + u"\" was saved for another address and is not used; save the settings again"_s);
        co_return std::nullopt;
    }
    co_return std::move(bound.key);
}

QCoro::Task<void> KeyedAddress::store(QString address, QString key, std::function<void()> commit)
{
    // Read before anything is written: a failure here changes nothing.
    const std::optional<QString> previous = co_await CredentialStore::readSecret(m_keyEntry);
    std::exception_ptr failed;
    try {
        if (key.isEmpty())
            co_await CredentialStore::removeSecret(m_keyEntry);
        else
            co_await CredentialStore::writeSecret(m_keyEntry, boundText(address, key));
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
    }
    std::rethrow_exception(failed);
}

} // namespace quillora
