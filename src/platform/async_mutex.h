#pragma once

#include <coroutine>
#include <deque>

namespace quillora {

// Lets coroutines on the event loop take turns: whoever awaits lock() runs alone until its
// Lock goes out of scope, and waiters get their turn in the order they asked. No thread
// locks: everything here happens on one thread.
class AsyncMutex {
public:
    class Lock {
    public:
        Lock() = default;
        explicit Lock(AsyncMutex *mutex) : m_mutex(mutex) {}
        Lock(Lock &&other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
        Lock &operator=(Lock &&other) noexcept;
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        ~Lock() { release(); }
        void release();

    private:
        AsyncMutex *m_mutex = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncMutex &mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { m_mutex.m_waiters.push_back(waiter); }
        Lock await_resume() noexcept { return Lock(&m_mutex); }

    private:
        AsyncMutex &m_mutex;
    };

    Awaiter lock() { return Awaiter(*this); }
    bool isLocked() const { return m_locked; }

private:
    void unlock();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace quillora
