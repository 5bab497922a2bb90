/*
 * Converts a campaign to and from the key-value RecordMap it is stored as, and makes changed
 * copies of it. fromMap reads each field through RecordFields, treating some keys as required,
 * others as optional, and giving the counters and send interval defaults. toMap writes the fields
 * back under the same keys, adding deferred_count and unconfirmed_count only when they are
 * non-zero, so fromMap's defaults restore what toMap leaves out.
 */
#include "models/campaign.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

Campaign Campaign::fromMap(const RecordMap &map)
{
    const RecordFields f(u"Campaign"_s, map);
    Campaign campaign;
    campaign.id = f.optionalInt(u"id"_s);
    // Name, template_id, smtp_server_id and status are the keys read as required; the rest are
    // optional or fall back to defaults (a send interval of 10, counters of 0) that match the
    // class's own initial values.
    campaign.name = f.requiredText(u"name"_s);
    campaign.templateId = f.requiredInt(u"template_id"_s);
    campaign.smtpServerId = f.requiredInt(u"smtp_server_id"_s);
    campaign.emailGroupId = f.optionalInt(u"email_group_id"_s);
    campaign.status = f.requiredText(u"status"_s);
    campaign.totalEmails = f.intOr(u"total_emails"_s, 0);
    campaign.sendInterval = f.intOr(u"send_interval"_s, 10);
    campaign.createdAt = f.optionalText(u"created_at"_s);
    campaign.sentCount = f.intOr(u"sent_count"_s, 0);
    campaign.failedCount = f.intOr(u"failed_count"_s, 0);
    campaign.skippedCount = f.intOr(u"skipped_count"_s, 0);
    // A map without deferred_count or unconfirmed_count, as toMap writes when they are 0, reads
    // them back as 0: a campaign with both at 0 goes through toMap and then fromMap with these
    // fields unchanged.
    campaign.deferredCount = f.intOr(u"deferred_count"_s, 0);
    campaign.unconfirmedCount = f.intOr(u"unconfirmed_count"_s, 0);
    campaign.updatedAt = f.optionalText(u"updated_at"_s);
    campaign.lastActivity = f.optionalText(u"last_activity"_s);
    campaign.lastSentId = f.optionalInt(u"last_sent_id"_s);
    campaign.startedAt = f.optionalText(u"started_at"_s);
    campaign.completedAt = f.optionalText(u"completed_at"_s);
    campaign.oldStatus = f.optionalText(u"old_status"_s);
    return campaign;
}

RecordMap Campaign::toMap() const
{
    RecordMap map{
        {u"id"_s, id},
        {u"name"_s, name},
        {u"template_id"_s, templateId},
        {u"smtp_server_id"_s, smtpServerId},
        {u"email_group_id"_s, emailGroupId},
        {u"status"_s, status},
        {u"total_emails"_s, totalEmails},
        {u"send_interval"_s, sendInterval},
        {u"created_at"_s, createdAt},
        {u"sent_count"_s, sentCount},
        {u"failed_count"_s, failedCount},
        {u"skipped_count"_s, skippedCount},
        {u"updated_at"_s, updatedAt},
        {u"last_activity"_s, lastActivity},
        {u"last_sent_id"_s, lastSentId},
        {u"started_at"_s, startedAt},
        {u"completed_at"_s, completedAt},
        {u"old_status"_s, oldStatus},
    };
    // Only while there is one: a campaign without addresses waiting for another try, or
    // handed over without an answer, is stored as before.
    if (deferredCount != 0)
        map.append(u"deferred_count"_s, deferredCount);
    if (unconfirmedCount != 0)
        map.append(u"unconfirmed_count"_s, unconfirmedCount);
    return map;
}

Campaign Campaign::copyWith(const std::optional<QString> &status, std::optional<qint64> sentCount,
                            std::optional<qint64> failedCount, std::optional<qint64> skippedCount,
                            const std::optional<QString> &updatedAt, std::optional<qint64> lastSentId,
                            const std::optional<QString> &startedAt,
                            const std::optional<QString> &completedAt) const
{
    // Starts from a full copy, so every field not named below, such as name, totalEmails,
    // deferredCount, unconfirmedCount and oldStatus, keeps this campaign's value.
    Campaign copy = *this;
    RecordFields::replace(copy.status, status);
    RecordFields::replace(copy.sentCount, sentCount);
    RecordFields::replace(copy.failedCount, failedCount);
    RecordFields::replace(copy.skippedCount, skippedCount);
    RecordFields::replace(copy.updatedAt, updatedAt);
    RecordFields::replace(copy.lastSentId, lastSentId);
    RecordFields::replace(copy.startedAt, startedAt);
    RecordFields::replace(copy.completedAt, completedAt);
    return copy;
}

} // namespace quillora
