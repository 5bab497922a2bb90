// The start-up load with 100k firms stored, as the window sees it: how soon it first paints,
// the longest stall of its thread (a 5 ms timer) until the records are loaded, and the load.
// The firms are written once by the benchmark; each iteration opens a window and loads them.
#include "test_support.h"
#include "data/store/local_storage_service.h"
#include "platform/settings_store.h"
#include "screens/app_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace quillora;

namespace {

constexpr int kFirms = 100000;

// Fills the store before the timed loop: it opens the store, adds kFirms firms in memory and saves
// them all once, so each iteration only loads them back.
void storeFirms()
{
    LocalStorageService &store = LocalStorageService::instance();
    TestSupport::await(store.init());
    QString proposal = QStringLiteral("<html><body>");
    // Repeats the paragraph until the text is at least 3000 characters long. Every tenth firm
    // carries this text as its proposal.
    while (proposal.size() < 3000)
        proposal += QStringLiteral("<p>Мы предлагаем комплексное обслуживание вашего бизнеса.</p>");
    for (int i = 0; i < kFirms; ++i) {
        Firm firm;
        firm.name = QStringLiteral("ООО «Стройснаб-%1»").arg(i);
        firm.email = QStringLiteral("info%1@stroysnab.ru").arg(i);
        // The phone ends in i modulo 10000, padded with zeros to four digits: i = 12345 gives
        // 2345, and i = 7 gives 0007.
        firm.phone = QStringLiteral("+7 (495) 123-%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        firm.address = QStringLiteral("г. Москва, ул. Большая Садовая, д. %1").arg(i % 200);
        firm.city = QStringLiteral("Москва");
        firm.description = QStringLiteral("Оптовая продажа строительных материалов и инструмента");
        firm.rubrics = QStringLiteral("Строительные материалы; Инструмент");
        if (i % 10 == 0)
            firm.commercialProposal = proposal + QStringLiteral("</body></html>");
        // The group ids cycle through 1 to 5.
        firm.groupId = 1 + i % 5;
        firm.createdAt = QStringLiteral("2025-03-01T14:05:09.407215");
        store.insertFirmInMemory(firm);
    }
    TestSupport::await(store.saveAllData());
}

// Watches the window's events and keeps the time of the first paint, in milliseconds on the shared
// clock. Later paints leave it as it is.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QElapsedTimer &clock) : m_clock(clock) {}
    std::optional<double> at;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !at)
            at = double(m_clock.nsecsElapsed()) / 1e6;
        // Hands every event on through the base filter, so paints still reach the window.
        return QObject::eventFilter(watched, event);
    }

private:
    // A reference, so the clock must outlive the filter. In the benchmark the clock is declared
    // first.
    QElapsedTimer &m_clock;
};

void BM_StartUpWith100kFirms(benchmark::State &state)
{
    storeFirms();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        AppWindow window;
        FirstPaint paint(clock);
        window.installEventFilter(&paint);
        std::vector<double> gaps;
        // Starts at zero, the clock's start. So the first gap also holds the window's construction
        // and show.
        qint64 last = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back(double(now - last) / 1e6);
            last = now;
        });
        timer.start();
        window.show();
        // As the application starts: the load begins once the event loop runs.
        std::optional<QCoro::Task<void>> load;
        QEventLoop loop;
        bool loaded = false;
        // A zero-time single shot defers the load until loop.exec runs, as it would at start-up.
        // The task is kept in load, so it lives on while the loop runs.
        QTimer::singleShot(0, &window, [&] {
            load.emplace([](bool &done, QEventLoop &events) -> QCoro::Task<void> {
                co_await LocalStorageService::instance().init();
                done = true;
                events.quit();
            }(loaded, loop));
        });
        // If the load ended before exec, quit has already been called, and exec would never
        // return.
        if (!loaded)
            loop.exec();
        const double loadedAt = double(clock.nsecsElapsed()) / 1e6;
        // A short count ends the whole benchmark, with an error in place of counters.
        if (LocalStorageService::instance().getAllFirms().size() != kFirms) {
            state.SkipWithError("the load lost firms");
            return;
        }
        state.counters["first_paint_ms"] = paint.at.value_or(-1);
        // If the timer never fired before the load ended, the longest gap reads 0.
        state.counters["longest_gap_ms"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        state.counters["loaded_ms"] = loadedAt;
    }
}

} // namespace

BENCHMARK(BM_StartUpWith100kFirms)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Never touch the user's own Documents folder or settings.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // Appends "/config" to the path bytes, so config files go under the temporary home.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8() + "/config");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SettingsStore::setInt(QStringLiteral("user_id"), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
