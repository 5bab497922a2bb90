#include "platform/clock.h"

#include <QLocale>

#include <limits>

namespace quillora {
namespace {

std::function<Clock::TimePoint()> g_now;

} // namespace

Clock::TimePoint Clock::now()
{
    if (g_now)
        return g_now();
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

QDateTime Clock::nowLocal()
{
    const auto micros = now().time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(micros / 1000);
}

QString Clock::timestamp() { return timestamp(now()); }

QString Clock::timestamp(TimePoint moment)
{
    const qint64 micros = moment.time_since_epoch().count();
    // Floor division, so a moment before 1970 still splits into milliseconds and a
    // non-negative remainder.
    qint64 millis = micros / 1000;
    qint64 rest = micros % 1000;
    if (rest < 0) {
        rest += 1000;
        millis -= 1;
    }
    // The local time of a moment costs a look at the system's time zone file, and a run logs
    // thousands of lines a second: the text of the second is taken once per second and thread.
    qint64 second = millis / 1000;
    qint64 milli = millis % 1000;
    if (milli < 0) {
        milli += 1000;
        second -= 1;
    }
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedText;
    if (second != cachedSecond) {
        cachedText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
        cachedSecond = second;
    }
    QString text = cachedText + QStringLiteral("%1").arg(milli, 3, 10, QLatin1Char('0'));
    if (rest != 0)
        text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text;
}

QString Clock::formatLocal(TimePoint moment, const QString &qtFormat)
{
    return QDateTime::fromMSecsSinceEpoch(moment.time_since_epoch().count() / 1000).toString(qtFormat);
}

QString Clock::shownText(const QString &stored)
{
    QDateTime moment = QDateTime::fromString(stored.trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid())
        return stored;
    if (moment.timeSpec() != Qt::LocalTime)
        moment = moment.toLocalTime();
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return russian.toString(moment, QLocale::ShortFormat);
}

void Clock::setNowForTesting(std::function<TimePoint()> now) { g_now = std::move(now); }

} // namespace quillora
