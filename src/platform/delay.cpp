#include "platform/delay.h"

#include <QCoro/QCoroTimer>

namespace quillora {

QCoro::Task<void> Delay::wait(std::chrono::milliseconds duration) { co_await QCoro::sleepFor(duration); }

} // namespace quillora
