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

QCoro::Task<void> SendPacer::yieldNow() const { co_await Delay::wait(std::chrono::milliseconds(0)); }

} // namespace quillora
