#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>

namespace quillora {

// The pace and the stop signal of one send loop. The loop makes one per run and keeps it in
// a local std::shared_ptr, handing a copy to whatever may stop it, so the pacer outlives the
// screen or dialog that owns the run: after every co_await the loop asks ownerGone() before
// touching its owner, and stopRequested() before starting its next step.
//
//     auto pacer = std::make_shared<SendPacer>(this);
//     m_pacer = pacer;                                   // the stop button calls m_pacer->stop()
//     for (…) {
//         if (pacer->stopRequested()) break;
//         … co_await send …;
//         if (pacer->ownerGone()) co_return;
//         co_await pacer->wait(1s);
//         if (pacer->ownerGone()) co_return;
//     }
class SendPacer {
public:
    explicit SendPacer(const QObject *owner);

    void stop() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }
    bool ownerGone() const { return m_owner.isNull(); }
    bool stopRequested() const { return m_stopped || ownerGone(); }

    // An awaited delay; nothing when the duration is 0 or less.
    QCoro::Task<void> wait(std::chrono::milliseconds duration) const;

private:
    QPointer<const QObject> m_owner;
    bool m_stopped = false;
};

} // namespace quillora
