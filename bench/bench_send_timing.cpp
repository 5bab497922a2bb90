// How exactly the pauses between messages keep their length: Delay::wait (a precise timer)
// next to the coarse timer it replaced, as the shortest and longest wait seen over the runs
// of a 1 s and a 10 s pause, in milliseconds of deviation from the pause.
#include "platform/delay.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>

using namespace quillora;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> coarseWait(std::chrono::milliseconds duration) { co_await QCoro::sleepFor(duration); }

template <typename Wait>
void measure(benchmark::State &state, Wait wait)
{
    const std::chrono::milliseconds pause(state.range(0));
    qint64 earliest = std::numeric_limits<qint64>::max();
    qint64 latest = std::numeric_limits<qint64>::min();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TestSupport::await(wait(pause));
        const qint64 deviation = clock.nsecsElapsed() / 1000 - qint64(pause.count()) * 1000;
        earliest = std::min(earliest, deviation);
        latest = std::max(latest, deviation);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["early_ms"] = double(-std::min<qint64>(earliest, 0)) / 1000.0;
    state.counters["late_ms"] = double(std::max<qint64>(latest, 0)) / 1000.0;
}

void BM_PreciseDelay(benchmark::State &state) { measure(state, [](auto pause) { return Delay::wait(pause); }); }
void BM_CoarseTimer(benchmark::State &state) { measure(state, [](auto pause) { return coarseWait(pause); }); }

BENCHMARK(BM_PreciseDelay)->Arg(1000)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoarseTimer)->Arg(1000)->Arg(10000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
