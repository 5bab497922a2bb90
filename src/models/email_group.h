#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// A named address list (a database row). emailCount comes from the group queries only.
class EmailGroup {
public:
    std::optional<qint64> id{};
    QString name{};
    std::optional<QString> description{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};
    std::optional<qint64> emailCount{};

    static EmailGroup fromMap(const RecordMap &map);
    // Leaves out an empty id and empty time stamps, so that an insert lets the database pick
    // the id and an update leaves unset stamps as they are; "description" is always written
    // so that it can be cleared.
    RecordMap toMap() const;
    EmailGroup copyWith(std::optional<qint64> id = {}, const std::optional<QString> &name = {},
                        const std::optional<QString> &description = {},
                        const std::optional<QString> &updatedAt = {}) const;

    bool operator==(const EmailGroup &other) const = default;
};

} // namespace quillora
