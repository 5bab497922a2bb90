/*
 * Maps each template form field to its error text, label and input hint. check returns an error
 * only for empty text, so a field holding just spaces passes.
 */
#include "states/template_form_validator.h"

using namespace Qt::StringLiterals;

namespace quillora {

std::optional<QString> TemplateFormValidator::check(Field field, const QString &text)
{
    if (!text.isEmpty())
        return std::nullopt;
    switch (field) {
    case Field::Name:
        return u"Название шаблона обязательно"_s;
    case Field::Subject:
        return u"Тема письма обязательна"_s;
    case Field::HtmlContent:
        return u"Содержимое письма обязательно"_s;
    }
    // Reached only for a value outside the three enumerators, which then counts as passing.
    return std::nullopt;
}

QString TemplateFormValidator::label(Field field)
{
    switch (field) {
    case Field::Name:
        return u"Название шаблона"_s;
    case Field::Subject:
        return u"Тема письма"_s;
    case Field::HtmlContent:
        return u"Содержимое письма (HTML)"_s;
    }
    // An unknown field gets empty text.
    return {};
}

QString TemplateFormValidator::hint(Field field)
{
    switch (field) {
    case Field::Name:
        return u"Введите название шаблона"_s;
    case Field::Subject:
        return u"Введите тему письма"_s;
    case Field::HtmlContent:
        return u"Введите HTML содержимое письма"_s;
    }
    return {};
}

} // namespace quillora
