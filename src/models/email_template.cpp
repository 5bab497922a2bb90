/*
 * Maps a template row to EmailTemplate and back and makes edited copies; name, subject and
 * html_content use the required readers, id and the stamps the optional ones.
 */
#include "models/email_template.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

EmailTemplate EmailTemplate::fromMap(const RecordMap &map)
{
    const RecordFields f(u"EmailTemplate"_s, map);
    EmailTemplate result;
    result.id = f.optionalInt(u"id"_s);
    result.name = f.requiredText(u"name"_s);
    result.subject = f.requiredText(u"subject"_s);
    result.htmlContent = f.requiredText(u"html_content"_s);
    result.createdAt = f.optionalText(u"created_at"_s);
    result.updatedAt = f.optionalText(u"updated_at"_s);
    return result;
}

RecordMap EmailTemplate::toMap() const
{
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"subject"_s, subject},
        {u"html_content"_s, htmlContent},
        {u"created_at"_s, createdAt},
        {u"updated_at"_s, updatedAt},
    };
}

EmailTemplate EmailTemplate::copyWith(const QString &name, const QString &subject,
                                      const QString &htmlContent, const QString &updatedAt) const
{
    // Unlike the other copyWith methods here, all four values are assigned outright, so updatedAt
    // is always set afterwards, even to an empty text.
    EmailTemplate copy = *this;
    copy.name = name;
    copy.subject = subject;
    copy.htmlContent = htmlContent;
    copy.updatedAt = updatedAt;
    return copy;
}

} // namespace quillora
