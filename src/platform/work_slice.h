#pragma once

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <chrono>

namespace quillora {

// Keeps a long loop on the window's thread from holding it: the loop asks after each item
// whether its slice of work is spent and, when it is, hands the event loop a turn (input,
// painting, timers, a click on Pause or Stop) before it goes on. A loop whose items mostly
// await something slow (a send, a pause) yields there anyway; this is for the stretches that
// do not, such as addresses skipped one after another.
//
//     WorkSlice slice;
//     for (...) {
//         if (slice.isSpent())
//             co_await slice.yield();
//         ...
//     }
class WorkSlice {
public:
    // Half the 10 ms a run may hold the thread: the screen's own turn (its log lines, its
    // redraw) follows each slice, and the two together must stay inside a frame.
    static constexpr std::chrono::milliseconds kDefaultBudget{5};

    explicit WorkSlice(std::chrono::milliseconds budget = kDefaultBudget);

    bool isSpent() const { return m_clock.elapsed() >= m_budget.count(); }
    // Lets the event loop run once and starts a new slice.
    QCoro::Task<void> yield();
    // The slice starts now, for a loop that just came back from awaiting something else.
    void restart() { m_clock.restart(); }

private:
    std::chrono::milliseconds m_budget;
    QElapsedTimer m_clock;
};

} // namespace quillora
