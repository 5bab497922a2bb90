#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// A named group of firms. firmsCount is filled by the group queries and never stored.
class FirmGroup {
public:
    std::optional<qint64> id{};
    QString name{};
    std::optional<QString> description{};
    std::optional<qint64> userId{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};
    std::optional<qint64> firmsCount{};

    static FirmGroup fromMap(const RecordMap &map);
    RecordMap toMap() const;
    FirmGroup copyWith(qint64 firmsCount) const;

    bool operator==(const FirmGroup &other) const = default;
};

} // namespace quillora
