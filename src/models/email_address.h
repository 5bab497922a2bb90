#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// One address of the address base (a database row). groupId has no column: it only travels
// with addresses that are about to be added to a group.
class EmailAddress {
public:
    std::optional<qint64> id{};
    std::optional<qint64> groupId{};
    QString email{};
    bool isValid = true;
    bool isBlacklisted = false;
    std::optional<QString> lastChecked{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};

    // The form addresses are compared in wherever lists are matched: blanks around it cut
    // off, letters lower-cased. Stored texts keep their case; only comparisons use this.
    static QString fold(const QString &email) { return email.trimmed().toLower(); }

    static EmailAddress fromMap(const RecordMap &map);
    RecordMap toMap() const;
    EmailAddress copyWith(bool isBlacklisted, const QString &lastChecked,
                          const std::optional<QString> &updatedAt = {}) const;

    bool operator==(const EmailAddress &other) const = default;
};

} // namespace quillora
