/*
 * Delays a send loop's coroutine through Delay::wait, skipping the await for zero or negative
 * durations.
 */
#include "services/mail/send_pacer.h"

#include "platform/delay.h"

namespace quillora {

SendPacer::SendPacer(const QObject *owner)
    : m_owner(owner)
{
}

QCoro::Task<void> SendPacer::wait(std::chrono::milliseconds duration) const
{
    if (duration.count() > 0)
        co_await Delay::wait(duration);
}


} // namespace quillora
