#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// A mailing campaign: a template sent through one server to an e-mail group (or, without a
// group, to every stored address). What each address came to is kept in the address database
// (CampaignOutcomeDao); the counters here are its sums: sent, failed for good, skipped by a
// do-not-write list, deferred (failed for now, to be tried again by a continuation) and
// unconfirmed (handed over whole, the server's answer lost: it may have arrived, and it is
// not sent again).
class Campaign {
public:
    std::optional<qint64> id{};
    QString name{};
    qint64 templateId = 0;
    qint64 smtpServerId = 0;
    std::optional<qint64> emailGroupId{};
    QString status{};
    qint64 totalEmails = 0;
    qint64 sendInterval = 10;
    std::optional<QString> createdAt{};
    qint64 sentCount = 0;
    qint64 failedCount = 0;
    qint64 skippedCount = 0;
    qint64 deferredCount = 0;
    qint64 unconfirmedCount = 0;
    std::optional<QString> updatedAt{};
    std::optional<QString> lastActivity{};
    std::optional<qint64> lastSentId{};
    std::optional<QString> startedAt{};
    std::optional<QString> completedAt{};
    std::optional<QString> oldStatus{};

    static Campaign fromMap(const RecordMap &map);
    RecordMap toMap() const;
    Campaign copyWith(const std::optional<QString> &status = {}, std::optional<qint64> sentCount = {},
                      std::optional<qint64> failedCount = {}, std::optional<qint64> skippedCount = {},
                      const std::optional<QString> &updatedAt = {}, std::optional<qint64> lastSentId = {},
                      const std::optional<QString> &startedAt = {},
                      const std::optional<QString> &completedAt = {}) const;

    bool operator==(const Campaign &other) const = default;
};

} // namespace quillora
