#pragma once

#include <QString>

namespace quillora {

// The checks of the sign-in and registration forms. Each gives the message to show under the
// field, empty when the text passes. The e-mail is checked as typed, blanks included.
class AuthFormRules {
public:
    static QString emailError(const QString &email);
    static QString passwordError(const QString &password);
    static QString confirmationError(const QString &confirmation, const QString &password);
};

} // namespace quillora
