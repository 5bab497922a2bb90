/*
 * Each check returns the message for the first rule the field breaks, or an empty string when it
 * passes. Emptiness is tested before format, length or match, so an empty field always gets the
 * prompt to fill it in.
 */
#include "states/auth_form_rules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quillora {

QString AuthFormRules::emailError(const QString &email)
{
    if (email.isEmpty())
        return u"Введите email"_s;
    // Anchored at the start only: "a@b.c d" passes, as the server decides the rest.
    static const QRegularExpression pattern(u"^[^@]+@[^@]+\\.[^@]+"_s);
    if (!pattern.match(email).hasMatch())
        return u"Введите корректный email"_s;
    return {};
}

QString AuthFormRules::passwordError(const QString &password)
{
    if (password.isEmpty())
        return u"Введите пароль"_s;
    // size() counts UTF-16 code units, so "12345" is refused and "123456" passes.
    if (password.size() < 6)
        return u"Пароль должен содержать не менее 6 символов"_s;
    return {};
}

QString AuthFormRules::confirmationError(const QString &confirmation, const QString &password)
{
    if (confirmation.isEmpty())
        return u"Подтвердите пароль"_s;
    if (confirmation != password)
        return u"Пароли не совпадают"_s;
    return {};
}

} // namespace quillora
