#include "services/account/restricted_account.h"

#include "platform/settings_store.h"

using namespace Qt::StringLiterals;

namespace quillora {

QString RestrictedAccount::emailKey() { return u"restricted_account_email"_s; }

QString RestrictedAccount::email() { return SettingsStore::getString(emailKey()).value_or(QString()); }

bool RestrictedAccount::matches(const std::optional<QString> &userEmail, const QString &restrictedEmail)
{
    // An unset restriction must not turn an account without a stored e-mail into the
    // restricted one.
    if (!userEmail || restrictedEmail.isEmpty())
        return false;
    return *userEmail == restrictedEmail;
}

bool RestrictedAccount::isSignedIn() { return matches(SettingsStore::getString(u"user_email"_s), email()); }

} // namespace quillora
