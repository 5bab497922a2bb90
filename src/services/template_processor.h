#pragma once

#include "models/record_map.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillora {

// Fills the double-brace placeholders of a template with a firm's data. The tokens are
// matched literally and case-sensitively, one after the other in a fixed order, each over
// the text the previous one produced; values go in unchanged (no escaping, no trimming).
class TemplateProcessor {
public:
    // Works on any firm record with the firm fields (name; optional description, rubrics,
    // city, email, website, phone, address); an absent field becomes empty text.
    template <typename FirmRecord>
    static QString processTemplate(const QString &htmlContent, const FirmRecord &firm)
    {
        return fillPlaceholders(htmlContent, {text(firm.name), text(firm.description), text(firm.rubrics),
                                              text(firm.city), text(firm.email), text(firm.website),
                                              text(firm.phone), text(firm.address)});
    }

    // values holds one text per token in token order; missing trailing values count as empty.
    static QString fillPlaceholders(const QString &htmlContent, const QStringList &values);

    // A new list of the 13 tokens in their fixed order; the caller may change it.
    static QStringList getAvailablePlaceholders();
    // Each token (with its braces) mapped to its Russian description, in token order.
    static RecordMap getPlaceholderDescriptions();

private:
    static QString text(const QString &value) { return value; }
    static QString text(const std::optional<QString> &value) { return value.value_or(QString()); }
};

} // namespace quillora
