#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace quillora {

// The sign-in data kept between runs: the token in the credential storage, "user_id" and
// "user_email" in the settings store. A token that an earlier version left in clear under the
// settings key "auth_token" still counts, and is removed at the next sign-in or sign-out.
class AuthService {
public:
    static QString tokenEntry();        // credential storage entry "auth_token"
    static QString legacyTokenKey();    // settings key "auth_token"
    static QString userIdKey();         // "user_id"
    static QString userEmailKey();      // "user_email"

    // True when a non-empty token is stored. A credential storage that cannot be read counts
    // as holding none, so the user can sign in again.
    static QCoro::Task<bool> isAuthenticated();

    // Stores a successful sign-in and loads that account's records. The token is written
    // last: should any step fail, the items already written are removed again and the error
    // is rethrown, so a failed sign-in never leaves the application signed in.
    static QCoro::Task<void> saveUserData(QString token, qint64 userId, QString email);

    // Removes the token (credential storage and the old settings key), closes the account's
    // records (the store refuses its runs' later changes and writes what is changed), then
    // removes "user_email" and "user_id". Throws AppError, with nothing else removed, when the
    // token cannot be removed.
    static QCoro::Task<void> logout();

    // The step that loads the account's records after its ids are stored (LocalStorageService
    // init unless replaced, e.g. by a test that makes it fail).
    static void setRecordLoader(std::function<QCoro::Task<void>()> loader);
};

} // namespace quillora
