// The "КП" screen on big firm bases, offscreen: opening it with N firms stored (load, the
// first cards, first paint), and one redraw of the kind a run asks many times (a firm
// marked as in work and unmarked). The redraw should not grow with the number of firms.
#include "test_support.h"
#include "platform/settings_store.h"
#include "screens/proposals/proposals_screen.h"
#include "states/proposals_screen_state.h"
#include "data/store/local_storage_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <memory>

using namespace quillora;

namespace {

int g_stored = 0;

void storeFirms(int count)
{
    LocalStorageService &store = LocalStorageService::instance();
    for (int i = g_stored; i < count; ++i) {
        Firm firm;
        firm.name = QStringLiteral("ООО «Стройснаб-%1»").arg(i);
        firm.email = QStringLiteral("info%1@stroysnab.ru").arg(i);
        firm.address = QStringLiteral("г. Москва, ул. Большая Садовая, д. %1").arg(i % 200);
        if (i % 10 == 0) {
            firm.commercialProposal = QStringLiteral("<p>Коммерческое предложение</p>");
            firm.proposalGeneratedBy = QStringLiteral("AI Generated");
        }
        firm.userId = 1;
        store.insertFirmInMemory(firm);
    }
    g_stored = std::max(g_stored, count);
}

std::unique_ptr<ProposalsScreen> openScreen(int firmCount)
{
    auto screen = std::make_unique<ProposalsScreen>();
    screen->resize(1100, 800);
    screen->show();
    QElapsedTimer waited;
    waited.start();
    while (screen->state()->firms().size() < firmCount && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return screen;
}

void BM_OpenScreen(benchmark::State &state)
{
    const int firmCount = int(state.range(0));
    storeFirms(firmCount);
    for (auto _ : state) {
        auto screen = openScreen(firmCount);
        benchmark::DoNotOptimize(screen->state()->firms().size());
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_Redraw(benchmark::State &state)
{
    const int firmCount = int(state.range(0));
    storeFirms(firmCount);
    auto screen = openScreen(firmCount);
    ProposalsScreenState *proposals = screen->state();
    const qint64 firmId = proposals->firms().at(3).id.value_or(0);
    for (auto _ : state) {
        proposals->markGenerating(firmId);
        proposals->unmarkGenerating(firmId);
        QCoreApplication::processEvents();
    }
}

} // namespace

// Stored once, in order: the 2000-firm runs come first.
BENCHMARK(BM_OpenScreen)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Redraw)->Arg(2000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Never touch the user's own Documents folder or settings; no display needed.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SettingsStore::setInt(QStringLiteral("user_id"), 1);
    TestSupport::await(LocalStorageService::instance().init());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
