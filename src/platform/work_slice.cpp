#include "platform/work_slice.h"

#include "platform/delay.h"

namespace quillora {

WorkSlice::WorkSlice(std::chrono::milliseconds budget) : m_budget(budget) { m_clock.start(); }

QCoro::Task<void> WorkSlice::yield()
{
    // A zero timer comes due only after the events already waiting, so input and painting
    // are served before the loop resumes.
    co_await Delay::wait(std::chrono::milliseconds(0));
    m_clock.restart();
}

} // namespace quillora
