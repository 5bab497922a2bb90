#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <optional>
#include <type_traits>

namespace quillora {

// co_await SignalOrDestroyed(sender, &Sender::signal), for a signal of one argument: resumes
// with the argument when the sender emits the signal, or with nothing when the sender is
// destroyed first, as a dialog is when its screen goes while it is open. A bare wait on the
// signal never resumes then, and the suspended coroutine's frame, with everything it holds,
// would live for ever. After a destruction the coroutine resumes from the event loop, not
// inside the destructor, so it never meets a half-destroyed screen.
template<typename Sender, typename Arg>
class SignalOrDestroyed {
public:
    using Signal = void (Sender::*)(Arg);
    using Value = std::remove_cvref_t<Arg>;

    SignalOrDestroyed(Sender *sender, Signal signal) : m_sender(sender), m_signal(signal) {}
    ~SignalOrDestroyed() { disconnectAll(); }
    // Moved only before it is awaited (the coroutine's machinery takes it by value); once
    // suspended, the connections point at this very object.
    SignalOrDestroyed(SignalOrDestroyed &&) = default;
    SignalOrDestroyed &operator=(SignalOrDestroyed &&) = delete;

    bool await_ready() const noexcept { return !m_sender; }
    void await_suspend(std::coroutine_handle<> awaiter)
    {
        m_emitted = QObject::connect(m_sender.data(), m_signal, m_sender.data(), [this, awaiter](Arg value) {
            disconnectAll();
            m_result = value;
            awaiter.resume();
        });
        // The application as context: the sender itself is going.
        m_destroyed =
            QObject::connect(m_sender.data(), &QObject::destroyed, QCoreApplication::instance(), [this, awaiter] {
                disconnectAll();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [awaiter] { awaiter.resume(); }, Qt::QueuedConnection);
            });
    }
    std::optional<Value> await_resume() const noexcept { return m_result; }

private:
    void disconnectAll()
    {
        QObject::disconnect(m_emitted);
        QObject::disconnect(m_destroyed);
    }

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::optional<Value> m_result;
    QMetaObject::Connection m_emitted;
    QMetaObject::Connection m_destroyed;
};

// A signal that the sender's class inherits waits as one of the class that declares it.
template<typename Sender, typename Declarer, typename Arg>
SignalOrDestroyed(Sender *, void (Declarer::*)(Arg)) -> SignalOrDestroyed<Declarer, Arg>;

} // namespace quillora
