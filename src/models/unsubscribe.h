#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// An address that must not be written to (a database row). campaignId -1 marks an entry of
// the bad-address list; an address from the unsubscribe service has none.
class Unsubscribe {
public:
    std::optional<qint64> id{};
    QString email{};
    std::optional<qint64> campaignId{};
    std::optional<QString> createdAt{};

    static Unsubscribe fromMap(const RecordMap &map);
    RecordMap toMap() const;

    bool operator==(const Unsubscribe &other) const = default;
};

} // namespace quillora
