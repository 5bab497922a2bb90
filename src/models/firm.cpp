/*
 * Maps a firm row to Firm and back and makes updated copies. fromMap reads fifteen keys and toMap
 * lists the same fifteen in the same order. copyWith always stamps a new updatedAt and passes the
 * proposal, group and generator fields to RecordFields::replace.
 */
#include "models/firm.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

Firm Firm::fromMap(const RecordMap &map)
{
    const RecordFields f(u"Firm"_s, map);
    Firm firm;
    firm.id = f.optionalInt(u"id"_s);
    // name is the one field read with a required reader; every other column, group_id and user_id
    // included, uses an optional reader.
    firm.name = f.requiredText(u"name"_s);
    firm.email = f.optionalText(u"email"_s);
    firm.phone = f.optionalText(u"phone"_s);
    firm.website = f.optionalText(u"website"_s);
    firm.address = f.optionalText(u"address"_s);
    firm.city = f.optionalText(u"city"_s);
    firm.description = f.optionalText(u"description"_s);
    firm.rubrics = f.optionalText(u"rubrics"_s);
    firm.commercialProposal = f.optionalText(u"commercial_proposal"_s);
    firm.proposalGeneratedBy = f.optionalText(u"proposal_generated_by"_s);
    firm.groupId = f.optionalInt(u"group_id"_s);
    firm.userId = f.optionalInt(u"user_id"_s);
    firm.createdAt = f.optionalText(u"created_at"_s);
    firm.updatedAt = f.optionalText(u"updated_at"_s);
    return firm;
}

RecordMap Firm::toMap() const
{
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"email"_s, email},
        {u"phone"_s, phone},
        {u"website"_s, website},
        {u"address"_s, address},
        {u"city"_s, city},
        {u"description"_s, description},
        {u"rubrics"_s, rubrics},
        {u"commercial_proposal"_s, commercialProposal},
        {u"proposal_generated_by"_s, proposalGeneratedBy},
        {u"group_id"_s, groupId},
        {u"user_id"_s, userId},
        {u"created_at"_s, createdAt},
        {u"updated_at"_s, updatedAt},
    };
}

Firm Firm::copyWith(const QString &updatedAt, const std::optional<QString> &commercialProposal,
                    std::optional<qint64> groupId,
                    const std::optional<QString> &proposalGeneratedBy) const
{
    Firm copy = *this;
    // updatedAt is the one argument without a default, so each copy is restamped, while the three
    // fields below are left to RecordFields::replace.
    copy.updatedAt = updatedAt;
    RecordFields::replace(copy.commercialProposal, commercialProposal);
    RecordFields::replace(copy.groupId, groupId);
    RecordFields::replace(copy.proposalGeneratedBy, proposalGeneratedBy);
    return copy;
}

} // namespace quillora
