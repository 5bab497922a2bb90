/*
 * A single-shot timer holds at most one pending run, and each request starts it with what is left
 * of the frame since the last run.
 */
#include "screens/common/frame_coalescer.h"

#include <algorithm>

namespace quillora {

FrameCoalescer::FrameCoalescer(std::function<void()> update, QObject *parent)
    : QObject(parent), m_update(std::move(update))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameCoalescer::run);
}

void FrameCoalescer::request()
{
    if (m_timer.isActive())
        return;
    qint64 wait = 0;
    // Example: a run 10 ms ago means a wait of 6 ms; a run 20 ms ago, or none ever, means no wait.
    if (m_sinceLast.isValid())
        wait = std::max<qint64>(0, kFrame.count() - m_sinceLast.elapsed());
    m_timer.start(int(wait));
}

void FrameCoalescer::flush()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    run();
}

void FrameCoalescer::run()
{
    m_sinceLast.restart();
    ++m_runs;
    m_update();
}

} // namespace quillora
