/*
 * Maps an address row to EmailAddress and back, and makes altered copies. The two flags cross as
 * the integers 1 or 0 through readFlag and toMap, and groupId enters the map only when set.
 */
#include "models/email_address.h"

#include "models/record_fields.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The flags are INTEGER columns written as 1 or 0; whatever else a row holds counts as false.
bool readFlag(const RecordMap &map, const QString &key)
{
    // A missing key gives a null pointer, so an absent is_valid reads as false although a fresh
    // EmailAddress starts with isValid true.
    const Value *value = map.find(key);
    return value && value->isInt() && value->toInt() == 1;
}

} // namespace

EmailAddress EmailAddress::fromMap(const RecordMap &map)
{
    const RecordFields f(u"EmailAddress"_s, map);
    EmailAddress address;
    address.id = f.optionalInt(u"id"_s);
    address.groupId = f.optionalInt(u"group_id"_s);
    address.email = f.requiredText(u"email"_s);
    address.isValid = readFlag(map, u"is_valid"_s);
    address.isBlacklisted = readFlag(map, u"is_blacklisted"_s);
    address.lastChecked = f.optionalText(u"last_checked"_s);
    address.createdAt = f.optionalText(u"created_at"_s);
    address.updatedAt = f.optionalText(u"updated_at"_s);
    return address;
}

RecordMap EmailAddress::toMap() const
{
    RecordMap map{
        {u"id"_s, id},
        {u"email"_s, email},
        {u"is_valid"_s, isValid ? 1 : 0},
        {u"is_blacklisted"_s, isBlacklisted ? 1 : 0},
        {u"last_checked"_s, lastChecked},
        {u"created_at"_s, createdAt},
        {u"updated_at"_s, updatedAt},
    };
    // Appended after the listed keys and only when set, so an address with no group carries no
    // group_id entry at all.
    if (groupId)
        map.append(u"group_id"_s, *groupId);
    return map;
}

EmailAddress EmailAddress::copyWith(bool isBlacklisted, const QString &lastChecked,
                                    const std::optional<QString> &updatedAt) const
{
    EmailAddress copy = *this;
    copy.isBlacklisted = isBlacklisted;
    copy.lastChecked = lastChecked;
    // The two fields above are overwritten on every call; updatedAt alone goes through
    // RecordFields::replace.
    RecordFields::replace(copy.updatedAt, updatedAt);
    return copy;
}

} // namespace quillora
