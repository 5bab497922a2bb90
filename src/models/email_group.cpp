/*
 * Maps a group row to EmailGroup and back, and makes altered copies. toMap leaves out an unset id
 * and unset stamps and never writes emailCount, which fromMap reads from email_count.
 */
#include "models/email_group.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

EmailGroup EmailGroup::fromMap(const RecordMap &map)
{
    const RecordFields f(u"EmailGroup"_s, map);
    EmailGroup group;
    group.id = f.optionalInt(u"id"_s);
    group.name = f.requiredText(u"name"_s);
    group.description = f.optionalText(u"description"_s);
    group.createdAt = f.optionalText(u"created_at"_s);
    group.updatedAt = f.optionalText(u"updated_at"_s);
    group.emailCount = f.optionalInt(u"email_count"_s);
    return group;
}

RecordMap EmailGroup::toMap() const
{
    RecordMap map;
    // An unset id gets no key at all, unlike Firm::toMap and CampaignEmail::toMap, where id is
    // always listed.
    if (id)
        map.append(u"id"_s, *id);
    map.append(u"name"_s, name);
    map.append(u"description"_s, description);
    if (createdAt)
        map.append(u"created_at"_s, *createdAt);
    if (updatedAt)
        map.append(u"updated_at"_s, *updatedAt);
    return map;
}

EmailGroup EmailGroup::copyWith(std::optional<qint64> id, const std::optional<QString> &name,
                                const std::optional<QString> &description,
                                const std::optional<QString> &updatedAt) const
{
    EmailGroup copy = *this;
    // All four go through RecordFields::replace, and each argument defaults to {}, so any of them
    // may be left out by the caller.
    RecordFields::replace(copy.id, id);
    RecordFields::replace(copy.name, name);
    RecordFields::replace(copy.description, description);
    RecordFields::replace(copy.updatedAt, updatedAt);
    return copy;
}

} // namespace quillora
