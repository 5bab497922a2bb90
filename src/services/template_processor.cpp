/*
 * Builds everything from one fixed table of thirteen tokens with their descriptions: the filled
 * text, the token list and the token-to-description map all follow the table's order. Filling
 * replaces each token in turn over the whole text.
 */
#include "services/template_processor.h"

#include "models/value.h"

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

} // namespace

QString TemplateProcessor::fillPlaceholders(const QString &htmlContent, const QStringList &values)
{
    QString result = htmlContent;
    for (size_t i = 0; i < kPlaceholders.size(); ++i) {
        const qsizetype index = qsizetype(i);
        // Values past the end of the list become empty text, so with the eight values
        // processTemplate passes, the last five tokens (working hours onward) are simply removed.
        // Because each pass searches the text produced so far, a name of "A {{city}}" with city
        // "Omsk" comes out as "A Omsk".
        result.replace(kPlaceholders[i].token.toString(), index < values.size() ? values.at(index) : QString(),
                       Qt::CaseSensitive);
    }
    return result;
}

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
