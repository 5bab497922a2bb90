#pragma once

#include <QString>

#include <optional>

namespace quillora {

// The one account that may clear the whole address base and may not add addresses to the
// blacklist: the account whose stored "user_email" equals the e-mail in this setting.
class RestrictedAccount {
public:
    // The setting that names the account's e-mail; absent by default, so no account is it.
    static QString settingsKey();

    // Exact, letter case included. An absent or empty address on either side never matches:
    // an account without a stored e-mail must not gain the clearing of the base.
    static bool matches(const std::optional<QString> &userEmail, const std::optional<QString> &restrictedEmail);

    // Whether the signed-in account is that account, from the settings store.
    static bool isSignedIn();
};

} // namespace quillora
