#pragma once

#include <QString>

#include <optional>

namespace quillora {

// The one account that may clear the whole address base and may not add addresses to the
// blacklist. Its e-mail is the setting "restricted_account_email" (empty by default: then no
// account is restricted).
class RestrictedAccount {
public:
    static QString emailKey(); // "restricted_account_email"
    static QString email();

    // Exact comparison, letter case and blanks included. An absent user e-mail, or an empty
    // restricted e-mail, never matches.
    static bool matches(const std::optional<QString> &userEmail, const QString &restrictedEmail);
    // Whether the signed-in account ("user_email" of the settings) is the restricted one.
    static bool isSignedIn();
};

} // namespace quillora
