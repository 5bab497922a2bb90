#include "platform/delay.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace quillora {

QCoro::Task<void> Delay::wait(std::chrono::milliseconds duration)
{
    // QCoro::sleepFor uses a coarse timer, which may end a 10 s pause half a second early.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace quillora
