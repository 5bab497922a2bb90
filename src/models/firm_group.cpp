/*
 * Maps a firm-group row to FirmGroup and back. fromMap reads firms_count but toMap never writes
 * it, and copyWith exists only to attach such a count.
 */
#include "models/firm_group.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

FirmGroup FirmGroup::fromMap(const RecordMap &map)
{
    const RecordFields f(u"FirmGroup"_s, map);
    FirmGroup group;
    group.id = f.optionalInt(u"id"_s);
    group.name = f.requiredText(u"name"_s);
    group.description = f.optionalText(u"description"_s);
    group.userId = f.optionalInt(u"user_id"_s);
    group.createdAt = f.optionalText(u"created_at"_s);
    group.updatedAt = f.optionalText(u"updated_at"_s);
    group.firmsCount = f.optionalInt(u"firms_count"_s);
    return group;
}

RecordMap FirmGroup::toMap() const
{
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"description"_s, description},
        {u"user_id"_s, userId},
        {u"created_at"_s, createdAt},
        {u"updated_at"_s, updatedAt},
    };
}

FirmGroup FirmGroup::copyWith(qint64 firmsCount) const
{
    FirmGroup copy = *this;
    // Every other field is kept as copied, so a group from a query can take a count such as 12
    // without touching its stamps.
    copy.firmsCount = firmsCount;
    return copy;
}

} // namespace quillora
