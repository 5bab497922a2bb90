/*
 * Fills templates from one fixed token table. fillPlaceholders pairs each token with a value by
 * position. replaceTokens then replaces the tokens one at a time, each over the text the previous
 * one produced, escaping values first in the HTML form. Each replacement goes through replaceAll,
 * which counts matches first so the result's length is checked before it is built. The same table
 * yields the token list and the description map.
 */
#include "services/mail/template_processor.h"

#include "models/value.h"
#include "platform/app_error.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

struct Placeholder {
    QStringView token;
    QStringView description;
};

// The order matters: a value put in for an earlier token is searched by the later ones.
constexpr std::array<Placeholder, 13> kPlaceholders{{
    {u"{{name}}", u"Наименование фирмы"},
    {u"{{description}}", u"Описание фирмы"},
    {u"{{rubrics}}", u"Рубрики"},
    {u"{{city}}", u"Город"},
    {u"{{email}}", u"E-mail 1"},
    {u"{{website}}", u"Веб-сайт"},
    {u"{{phone}}", u"Телефон"},
    {u"{{address}}", u"Адрес"},
    {u"{{working_hours}}", u"Часы работы"},
    {u"{{additional_emails}}", u"E-mail 2"},
    {u"{{additional_phones}}", u"Телефон 1, Телефон 2"},
    {u"{{additional_websites}}", u"Веб-сайт 2, Веб-сайт 3"},
    {u"{{social_links}}", u"Twitter, ВКонтакте, WhatsApp и другие соц. сети"},
}};

// One pass: every occurrence of token in text, found left to right without overlaps, gets
// value. QString::replace moves the tail once per batch of matches, which turns quadratic on a
// long text with many matches.
QString replaceAll(const QString &text, const QString &token, const QString &value, qsizetype limit)
{
    // An empty token would match at every position, so it leaves the text as it is; the first
    // match found here also starts the copy loop below.
    qsizetype at = token.isEmpty() ? -1 : text.indexOf(token);
    if (at < 0)
        return text;
    QString result;
    qsizetype from = 0;
    qsizetype count = 0;
    // Counting pass: each search resumes past the whole token, so matches never overlap, and
    // "{{a}}{{a}}" counts two.
    for (qsizetype found = at; found >= 0; found = text.indexOf(token, found + token.size()))
        ++count;
    // For a 100-character text with two matches of an 8-character token and a 3-character value:
    // 100 + 2 × (3 − 8) = 90.
    const qsizetype length = text.size() + count * (value.size() - token.size());
    if (length > limit)
        throw AppError(u"подстановка значений дала бы текст длиннее %1 символов"_s.arg(limit));
    result.reserve(length);
    // Appends the text between matches and then the value; from moves past each token, so the last
    // slice after the loop is the tail.
    for (; at >= 0; at = text.indexOf(token, from)) {
        result.append(QStringView(text).mid(from, at - from));
        result.append(value);
        from = at + token.size();
    }
    result.append(QStringView(text).mid(from));
    return result;
}

} // namespace

QString TemplateProcessor::escapeHtml(const QString &value)
{
    QString result;
    // Escaping only lengthens the text, so the input size is the least the result needs.
    result.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            result.append(u"&amp;");
            break;
        case u'<':
            result.append(u"&lt;");
            break;
        case u'>':
            result.append(u"&gt;");
            break;
        case u'"':
            result.append(u"&quot;");
            break;
        case u'\'':
            result.append(u"&#39;");
            break;
        default:
            result.append(c);
        }
    }
    return result;
}

QString TemplateProcessor::replaceTokens(const QString &text, const QList<std::pair<QString, QString>> &replacements,
                                         Values form)
{
    // The cap is relative to the template: a 1000-character template may end at 1000 +
    // kMaxAddedLength. Intermediate steps get the larger of that and kMaxIntermediateLength, since
    // a value holding later tokens can grow the text before those tokens shrink it.
    const qsizetype limit = text.size() + kMaxAddedLength;
    QString result = text;
    for (const auto &[token, value] : replacements)
        result = replaceAll(result, token, form == Values::HtmlEscaped ? escapeHtml(value) : value,
                            std::max(limit, kMaxIntermediateLength));
    // The final result must still fit the template-relative cap, even when an intermediate step
    // used the larger allowance.
    if (result.size() > limit)
        throw AppError(u"подстановка значений дала бы текст длиннее %1 символов"_s.arg(limit));
    return result;
}

QString TemplateProcessor::fillPlaceholders(const QString &htmlContent, const QStringList &values, Values form)
{
    QList<std::pair<QString, QString>> replacements;
    replacements.reserve(qsizetype(kPlaceholders.size()));
    // Each value is matched to a token by position. processTemplate passes eight values, so the
    // last five tokens are replaced by empty text, and any values beyond thirteen are ignored.
    for (size_t i = 0; i < kPlaceholders.size(); ++i) {
        const qsizetype index = qsizetype(i);
        replacements.append({kPlaceholders[i].token.toString(), index < values.size() ? values.at(index) : QString()});
    }
    return replaceTokens(htmlContent, replacements, form);
}

// A fresh list in table order on every call, so callers may change it without touching the table.
QStringList TemplateProcessor::getAvailablePlaceholders()
{
    QStringList tokens;
    tokens.reserve(qsizetype(kPlaceholders.size()));
    for (const Placeholder &placeholder : kPlaceholders)
        tokens.append(placeholder.token.toString());
    return tokens;
}

RecordMap TemplateProcessor::getPlaceholderDescriptions()
{
    RecordMap descriptions;
    descriptions.reserve(qsizetype(kPlaceholders.size()));
    for (const Placeholder &placeholder : kPlaceholders)
        descriptions.append(placeholder.token.toString(), Value(placeholder.description.toString()));
    return descriptions;
}

} // namespace quillora
