/*
 * Converts one campaign delivery between its RecordMap row and CampaignEmail, using the same nine
 * keys in both directions; nothing here checks status or the time stamps.
 */
#include "models/campaign_email.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

CampaignEmail CampaignEmail::fromMap(const RecordMap &map)
{
    const RecordFields f(u"CampaignEmail"_s, map);
    CampaignEmail email;
    email.id = f.optionalInt(u"id"_s);
    // Only campaign_id, email_id and status go through the required readers; id and the four
    // stamps use the optional ones.
    email.campaignId = f.requiredInt(u"campaign_id"_s);
    email.emailId = f.requiredInt(u"email_id"_s);
    email.status = f.requiredText(u"status"_s);
    email.sentAt = f.optionalText(u"sent_at"_s);
    email.openedAt = f.optionalText(u"opened_at"_s);
    email.errorMessage = f.optionalText(u"error_message"_s);
    email.createdAt = f.optionalText(u"created_at"_s);
    email.updatedAt = f.optionalText(u"updated_at"_s);
    return email;
}

RecordMap CampaignEmail::toMap() const
{
    // Unlike EmailGroup::toMap, every field, id included, is listed whether set or not, under the
    // same keys fromMap reads.
    return {
        {u"id"_s, id},
        {u"campaign_id"_s, campaignId},
        {u"email_id"_s, emailId},
        {u"status"_s, status},
        {u"sent_at"_s, sentAt},
        {u"opened_at"_s, openedAt},
        {u"error_message"_s, errorMessage},
        {u"created_at"_s, createdAt},
        {u"updated_at"_s, updatedAt},
    };
}

} // namespace quillora
