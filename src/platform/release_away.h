#pragma once

#include <QThreadPool>

#include <utility>

namespace quillora {

// Lets a big value die on a thread of the pool instead of the window's: freeing the 100k
// addresses or records a long run held takes tens of milliseconds, in which no click or
// paint is served. Implicitly shared values whose last reference is handed over are freed
// there; one still shared elsewhere just loses a reference.
class ReleaseAway {
public:
    template <typename Value>
    static void drop(Value &&value)
    {
        QThreadPool::globalInstance()->start([held = std::forward<Value>(value)]() mutable {
            const auto gone = std::move(held);
            (void)gone;
        });
    }
};

} // namespace quillora
