#pragma once

#include <QString>

#include <optional>

namespace quillora {

// The checks of every form that creates or edits an e-mail template. A field fails only when
// it is empty: blanks pass and nothing is trimmed, so what the user typed is what is stored.
class TemplateFormValidator {
public:
    enum class Field { Name, Subject, HtmlContent };

    // The text to show under the field, or nothing when the field passes.
    static std::optional<QString> check(Field field, const QString &text);

    static QString label(Field field);
    static QString hint(Field field);
};

} // namespace quillora
