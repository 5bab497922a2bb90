#pragma once

#include "models/record_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quillora {

// Fills the double-brace placeholders of a template with a firm's data. The tokens are
// matched literally and case-sensitively, one after the other in a fixed order, each over
// the text the previous one produced. Values go in untrimmed; in the HTML form each value is
// HTML-escaped first, so a firm's text can never change the markup of a message or of a
// stored proposal. Each token costs one pass over the text; a fill whose result would be more
// than kMaxAddedLength characters longer than the template throws AppError, and so does one
// whose text on the way would outgrow kMaxIntermediateLength (values full of further tokens
// multiply before later tokens shrink them again).
class TemplateProcessor {
public:
    enum class Values { Plain, HtmlEscaped };

    static constexpr qsizetype kMaxAddedLength = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxIntermediateLength = 32 * 1024 * 1024;

    // Works on any firm record with the firm fields (name; optional description, rubrics,
    // city, email, website, phone, address); an absent field becomes empty text. Plain
    // values: for text that is not markup, such as a subject.
    template <typename FirmRecord>
    static QString processTemplate(const QString &htmlContent, const FirmRecord &firm, Values form = Values::Plain)
    {
        return fillPlaceholders(htmlContent,
                                {text(firm.name), text(firm.description), text(firm.rubrics), text(firm.city),
                                 text(firm.email), text(firm.website), text(firm.phone), text(firm.address)},
                                form);
    }
    // The form for a body that is mailed or stored as a proposal.
    template <typename FirmRecord>
    static QString processHtmlTemplate(const QString &htmlContent, const FirmRecord &firm)
    {
        return processTemplate(htmlContent, firm, Values::HtmlEscaped);
    }

    // values holds one text per token in token order; missing trailing values count as empty.
    static QString fillPlaceholders(const QString &htmlContent, const QStringList &values, Values form = Values::Plain);

    // Every token of replacements in turn, each over the text the previous one produced, by
    // its value (escaped in the HTML form). Throws AppError past the length cap.
    static QString replaceTokens(const QString &text, const QList<std::pair<QString, QString>> &replacements,
                                 Values form = Values::Plain);

    // & < > " ' as character references, everything else unchanged.
    static QString escapeHtml(const QString &value);

    // A new list of the 13 tokens in their fixed order; the caller may change it.
    static QStringList getAvailablePlaceholders();
    // Each token (with its braces) mapped to its Russian description, in token order.
    static RecordMap getPlaceholderDescriptions();

private:
    static QString text(const QString &value) { return value; }
    static QString text(const std::optional<QString> &value) { return value.value_or(QString()); }
};

} // namespace quillora
