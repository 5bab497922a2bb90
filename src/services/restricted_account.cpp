/*
 * Decides whether the signed-in account is the restricted one by comparing two stored settings,
 * the user's e-mail and the restricted e-mail, through matches.
 */
#include "services/restricted_account.h"

#include "platform/settings_store.h"

using namespace Qt::StringLiterals;

namespace quillora {

QString RestrictedAccount::settingsKey()
{
    return u"restricted_account_email"_s;
}

bool RestrictedAccount::matches(const std::optional<QString> &userEmail, const std::optional<QString> &restrictedEmail)
{
    // Checked before comparing, so two empty or absent values never count as equal.
    if (!userEmail || !restrictedEmail || userEmail->isEmpty() || restrictedEmail->isEmpty())
        return false;
    return *userEmail == *restrictedEmail;
}

bool RestrictedAccount::isSignedIn()
{
    return matches(SettingsStore::getString(u"user_email"_s), SettingsStore::getString(settingsKey()));
}

} // namespace quillora
