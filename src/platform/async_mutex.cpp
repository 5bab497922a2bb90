#include "platform/async_mutex.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillora {

AsyncMutex::Lock &AsyncMutex::Lock::operator=(Lock &&other) noexcept
{
    if (this != &other) {
        release();
        m_mutex = other.m_mutex;
        other.m_mutex = nullptr;
    }
    return *this;
}

void AsyncMutex::Lock::release()
{
    if (m_mutex) {
        AsyncMutex *mutex = m_mutex;
        m_mutex = nullptr;
        mutex->unlock();
    }
}

bool AsyncMutex::Awaiter::await_ready() noexcept
{
    if (m_mutex.m_locked)
        return false;
    m_mutex.m_locked = true;
    return true;
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The mutex stays locked and passes to the next waiter. It resumes from the event loop,
    // not from inside the releasing coroutine, so long chains of turns do not nest.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace quillora
