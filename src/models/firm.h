#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// One company of the contact base.
class Firm {
public:
    std::optional<qint64> id{};
    QString name{};
    std::optional<QString> email{};
    std::optional<QString> phone{};
    std::optional<QString> website{};
    std::optional<QString> address{};
    std::optional<QString> city{};
    std::optional<QString> description{};
    std::optional<QString> rubrics{};
    std::optional<QString> commercialProposal{};
    std::optional<QString> proposalGeneratedBy{};
    std::optional<qint64> groupId{};
    std::optional<qint64> userId{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};

    static Firm fromMap(const RecordMap &map);
    RecordMap toMap() const;
    Firm copyWith(const QString &updatedAt, const std::optional<QString> &commercialProposal = {},
                  std::optional<qint64> groupId = {},
                  const std::optional<QString> &proposalGeneratedBy = {}) const;

    bool operator==(const Firm &other) const = default;
};

} // namespace quillora

// Only Qt strings and plain values inside, which may be moved in memory as they are: the
// store's list of 100k firms then grows by reallocation instead of moving every firm.
Q_DECLARE_TYPEINFO(quillora::Firm, Q_RELOCATABLE_TYPE);
