#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// One delivery of a campaign, kept only so that its file survives a rewrite.
class CampaignEmail {
public:
    std::optional<qint64> id{};
    qint64 campaignId = 0;
    qint64 emailId = 0;
    QString status{};
    std::optional<QString> sentAt{};
    std::optional<QString> openedAt{};
    std::optional<QString> errorMessage{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};

    static CampaignEmail fromMap(const RecordMap &map);
    RecordMap toMap() const;

    bool operator==(const CampaignEmail &other) const = default;
};

} // namespace quillora
