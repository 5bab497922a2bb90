// The depth check and the parser's budget together, against the parser itself: a text the
// quick check lets through is parsed, and whatever its shape the parse must end within its
// budget of processor time (complete or given up). The quick check may miss shapes that the
// parser nests deep; the budget must not.
#include "fuzz_input.h"
#include "services/model/html_nesting_depth.h"
#include "services/model/html_tree.h"

#include <chrono>
#include <ctime>

namespace {

std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quillora::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace std::chrono_literals;
    const QString html = quillora::fuzz::text(data, size);
    if (quillora::HtmlNestingDepth::exceeds(html, quillora::HtmlNestingDepth::browserLimit))
        return 0;
    // A small budget, so that the fuzzer's short inputs can reach it; the sanitizers slow
    // the allocator, not the parser's walks between two of its blocks.
    const auto budget = 5ms;
    const auto before = threadCpuTime();
    const quillora::HtmlTree tree(html, budget);
    if (threadCpuTime() - before > budget + 100ms)
        abort();
    return 0;
}
