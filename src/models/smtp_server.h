#pragma once

#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// One of the user's SMTP accounts. Its reader never fails on a kind: an id or a port kept
// as text still reads, and anything unreadable becomes empty or 0 instead of losing the list.
class SmtpServer {
public:
    std::optional<qint64> id{};
    QString name{};
    QString host{};
    qint64 port = 0;
    QString username{};
    QString password{};
    std::optional<QString> encryption{};
    std::optional<QString> fromEmail{};
    std::optional<QString> fromName{};
    std::optional<QString> replyTo{};
    std::optional<QString> createdAt{};

    static SmtpServer fromMap(const RecordMap &map);
    RecordMap toMap() const;

    bool operator==(const SmtpServer &other) const = default;
};

} // namespace quillora
