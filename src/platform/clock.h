#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

namespace quillora {

// The local clock behind every time stamp the application writes. Tests may fix the time.
class Clock {
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    static TimePoint now();
    static QDateTime nowLocal();
    // Local wall-clock ISO 8601 text without a zone: 2025-03-01T14:05:09.407, with three more
    // digits when the microseconds are not zero (2025-03-01T14:05:09.407215).
    static QString timestamp();
    static QString timestamp(TimePoint moment);
    // A stored time stamp as the Russian locale writes a date and time ("17.12.2026 09:05"),
    // in local time when the text carries a zone; text that is no time stamp comes back as
    // stored. For lists a person reads, where the stored form's fractions are only noise.
    static QString shownText(const QString &stored);
    // Date and time with a blank between them, as the log lines of some screens write them.
    static QString formatLocal(TimePoint moment, const QString &qtFormat);

    static void setNowForTesting(std::function<TimePoint()> now);
};

} // namespace quillora
