#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace quillora {

// An awaited pause on the event loop: the window stays live while a long job waits. The pause
// runs on a precise timer: it never ends early and ends within a few milliseconds of its time.
class Delay {
public:
    static QCoro::Task<void> wait(std::chrono::milliseconds duration);
};

} // namespace quillora
