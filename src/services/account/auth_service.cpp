/*
 * Keeps the sign-in state across runs. isAuthenticated looks for the token in the credential store
 * and falls back to the clear settings key. saveUserData writes the id and e-mail, loads the
 * account's records, then writes the token. logout removes the token before closing the account's
 * records and removing the ids. The record-loading step is one replaceable function for the whole
 * process; while it is empty, LocalStorageService is initialised.
 */
#include "services/account/auth_service.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "data/store/local_storage_service.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

std::function<QCoro::Task<void>()> &recordLoader()
{
    // A function-local static, so the loader exists on first use and is shared by every call; it
    // stays empty until setRecordLoader assigns one.
    static std::function<QCoro::Task<void>()> loader;
    return loader;
}

QCoro::Task<void> loadRecords()
{
    if (recordLoader())
        co_await recordLoader()();
    else
        co_await LocalStorageService::instance().init();
}

} // namespace

QString AuthService::tokenEntry() { return u"auth_token"_s; }
QString AuthService::legacyTokenKey() { return u"auth_token"_s; }
QString AuthService::userIdKey() { return u"user_id"_s; }
QString AuthService::userEmailKey() { return u"user_email"_s; }

void AuthService::setRecordLoader(std::function<QCoro::Task<void>()> loader)
{
    recordLoader() = std::move(loader);
}

QCoro::Task<bool> AuthService::isAuthenticated()
{
    try {
        // A throw from the store is logged and treated like no token, so the legacy settings key
        // is still checked below.
        const std::optional<QString> token = co_await CredentialStore::readSecret(tokenEntry());
        if (token && !token->isEmpty())
            co_return true;
    } catch (const std::exception &error) {
        Console::print(u"AuthService: "_s + errorText(error));
    }
    const std::optional<QString> legacy = SettingsStore::getString(legacyTokenKey());
    co_return legacy && !legacy->isEmpty();
}

QCoro::Task<void> AuthService::saveUserData(QString token, qint64 userId, QString email)
{
    SettingsStore::remove(legacyTokenKey());
    SettingsStore::setInt(userIdKey(), userId);
    SettingsStore::setString(userEmailKey(), email);
    try {
        // Records load after the id is stored, so they are that account's; the token follows only
        // once loading succeeded.
        co_await loadRecords();
        co_await CredentialStore::writeSecret(tokenEntry(), token);
    } catch (...) {
        // Rollback: the id and e-mail written above go again before the error is passed on.
        SettingsStore::remove(userEmailKey());
        SettingsStore::remove(userIdKey());
        throw;
    }
}

QCoro::Task<void> AuthService::logout()
{
    // Should this throw, nothing below runs and the ids stay.
    co_await CredentialStore::removeSecret(tokenEntry());
    // While "user_id" still names the account: its runs' late changes are refused from here
    // on, and what it changed is written into its own folder first.
    co_await LocalStorageService::instance().closeAccount();
    SettingsStore::remove(legacyTokenKey());
    SettingsStore::remove(userEmailKey());
    SettingsStore::remove(userIdKey());
}

} // namespace quillora
