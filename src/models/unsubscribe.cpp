/*
 * Maps an Unsubscribe row to and from a RecordMap keyed by column name; email is the only field
 * read as required.
 */
#include "models/unsubscribe.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

Unsubscribe Unsubscribe::fromMap(const RecordMap &map)
{
    const RecordFields f(u"Unsubscribe"_s, map);
    Unsubscribe entry;
    entry.id = f.optionalInt(u"id"_s);
    entry.email = f.requiredText(u"email"_s);
    entry.campaignId = f.optionalInt(u"campaign_id"_s);
    entry.createdAt = f.optionalText(u"created_at"_s);
    return entry;
}

RecordMap Unsubscribe::toMap() const
{
    // Empty optionals go in as null Values, so each of the four keys is present.
    return {
        {u"id"_s, id},
        {u"email"_s, email},
        {u"campaign_id"_s, campaignId},
        {u"created_at"_s, createdAt},
    };
}

} // namespace quillora
