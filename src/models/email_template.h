/*
 * Declares the template value type with its row conversions, an edit copy and memberwise equality.
 */
#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// A named HTML e-mail template; subject and body may hold "{{…}}" placeholders.
class EmailTemplate {
public:
    std::optional<qint64> id{};
    QString name{};
    QString subject{};
    QString htmlContent{};
    std::optional<QString> createdAt{};
    std::optional<QString> updatedAt{};

    static EmailTemplate fromMap(const RecordMap &map);
    RecordMap toMap() const;
    EmailTemplate copyWith(const QString &name, const QString &subject, const QString &htmlContent,
                           const QString &updatedAt) const;

    // Defaulted equality compares all six fields, id and both stamps included, so a template
    // reread with fresh stamps is unequal.
    bool operator==(const EmailTemplate &other) const = default;
};

} // namespace quillora
