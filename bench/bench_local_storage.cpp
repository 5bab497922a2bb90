// Save and load of the record store with 100k firms shaped like a real export, beside the
// time to write the same bytes with QSaveFile and to parse them with RapidJSON; a campaign
// message's bookkeeping with an empty base and with 100k firms; the window thread's stalls
// during a series of proposal stores; what a firm change made while 100k firms are written
// costs the window's thread; and the whole process's peak for one firm edit in a 100k store,
// in a fresh process. The load and
// the parse are measured twice: in this process after the others ran, and each in a fresh
// process as at start-up (the benchmark runs itself with --once), because what the
// allocator kept from earlier work moves the warm figures by a third.
#include "test_support.h"
#include "models/json_codec.h"
#include "platform/delay.h"
#include "platform/settings_store.h"
#include "data/firm_dao.h"
#include "data/store/local_storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace quillora;

namespace {

constexpr int kFirms = 100000;

QString proposalText()
{
    QString html = QStringLiteral("<html><body><h1>Коммерческое предложение</h1>");
    // About 6 KB of UTF-8, as a generated proposal is.
    while (html.toUtf8().size() < 6000)
        html += QStringLiteral("<p>Мы предлагаем комплексное обслуживание вашего бизнеса: доставка, монтаж и сервис.</p>");
    return html + QStringLiteral("</body></html>");
}

void fillStore()
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    const QString proposal = proposalText();
    LocalStorageService &store = LocalStorageService::instance();
    for (int i = 0; i < kFirms; ++i) {
        Firm firm;
        firm.name = QStringLiteral("ООО «Стройснаб-%1»").arg(i);
        firm.email = QStringLiteral("info%1@stroysnab.ru").arg(i);
        firm.phone = QStringLiteral("+7 (495) 123-%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        firm.website = QStringLiteral("https://stroysnab%1.ru").arg(i);
        firm.address = QStringLiteral("г. Москва, ул. Большая Садовая, д. %1, офис %2").arg(i % 200).arg(i % 57);
        firm.city = QStringLiteral("Москва");
        firm.description = QStringLiteral("Оптовая продажа строительных материалов и инструмента");
        firm.rubrics = QStringLiteral("Строительные материалы; Инструмент; Крепёж");
        if (i % 10 == 0) {
            firm.commercialProposal = proposal;
            firm.proposalGeneratedBy = QStringLiteral("AI Generated");
        }
        firm.groupId = 1 + i % 5;
        firm.userId = 1;
        firm.createdAt = QStringLiteral("2025-03-01T14:05:09.407215");
        store.insertFirmInMemory(firm);
    }
}

QString firmsPath() { return LocalStorageService::accountFolder() + QStringLiteral("/firms.json"); }

// What the process has handed to write() so far, in bytes.
double bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar: "))
            return line.mid(7).toDouble();
    }
    return 0;
}

// The window's thread as a 5 ms timer sees it: the gaps between its ticks.
class GapMeter {
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_gaps.push_back(double(now - m_last) / 1e6);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longest() const { return m_gaps.empty() ? 0 : *std::max_element(m_gaps.begin(), m_gaps.end()); }
    double percentile(double share) const
    {
        if (m_gaps.empty())
            return 0;
        std::vector<double> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(share * double(sorted.size())))];
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_gaps;
};

// A changed firm list written to disk: what any firm change costs.
void BM_StoreSave(benchmark::State &state)
{
    fillStore();
    LocalStorageService &store = LocalStorageService::instance();
    for (auto _ : state) {
        store.updateFirmInMemory(*store.getFirmById(1));
        TestSupport::await(store.saveAllData());
    }
    state.counters["MB"] = double(QFile(firmsPath()).size()) / 1e6;
}

// One message's bookkeeping in a campaign run: its counters are stored. Run with an empty
// base and with 100k firms, side by side; the bytes written per message and the window's
// longest stall beside the time.
void BM_CampaignMessageBookkeeping(benchmark::State &state)
{
    LocalStorageService &store = LocalStorageService::instance();
    if (state.range(0) > 0) {
        fillStore();
        TestSupport::await(store.saveAllData());
    }
    if (qsizetype(store.getAllFirms().size()) != qsizetype(state.range(0))) {
        state.SkipWithError("the base does not hold the firms asked for");
        return;
    }
    Campaign campaign;
    campaign.name = QStringLiteral("Весенняя рассылка");
    campaign.status = QStringLiteral("running");
    TestSupport::await(store.insertCampaign(campaign));
    GapMeter gaps;
    const double before = bytesWritten();
    for (auto _ : state) {
        campaign.sentCount += 1;
        campaign.lastSentId = campaign.sentCount;
        TestSupport::await(store.updateCampaign(campaign));
    }
    state.counters["MB_per_message"] = (bytesWritten() - before) / 1e6 / double(state.iterations());
    state.counters["longest_gap_ms"] = gaps.longest();
    TestSupport::await(store.deleteCampaign(*campaign.id));
}

// The same pauses with nothing stored: what the machine's own load does to the timer.
void BM_IdleWindowGaps(benchmark::State &state)
{
    for (auto _ : state) {
        GapMeter gaps;
        for (int i = 0; i < 100; ++i)
            TestSupport::await(Delay::wait(std::chrono::milliseconds(100)));
        state.counters["longest_gap_ms"] = gaps.longest();
        state.counters["p99_gap_ms"] = gaps.percentile(0.99);
    }
}

// A series of proposal stores as a group generation makes them (a 6 KB proposal, then the
// run's 100 ms pause), with 100k firms in the base: the window's thread must keep serving.
void BM_ProposalStoresWindowGaps(benchmark::State &state)
{
    fillStore();
    LocalStorageService &store = LocalStorageService::instance();
    TestSupport::await(store.saveAllData());
    const QString proposal = proposalText();
    for (auto _ : state) {
        GapMeter gaps;
        for (qint64 id = 1; id <= 20; ++id) {
            Firm firm = *store.getFirmById(id * 97);
            firm.commercialProposal = proposal + QString::number(id);
            firm.proposalGeneratedBy = QStringLiteral("AI Generated");
            TestSupport::await(store.updateFirm(firm));
            TestSupport::await(Delay::wait(std::chrono::milliseconds(100)));
        }
        state.counters["longest_gap_ms"] = gaps.longest();
        state.counters["p99_gap_ms"] = gaps.percentile(0.99);
    }
}

// The CPU time the calling thread has used, in ms: what the window's thread itself spends,
// however busy the other cores are.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A firm edited while a write of 100k firms is under way, as any edit during a generation
// run or another save is: the window's thread's own CPU for the change (up to where it waits
// for its save) and its longest gap while both are written.
void BM_FirmChangeDuringWrite(benchmark::State &state)
{
    fillStore();
    LocalStorageService &store = LocalStorageService::instance();
    TestSupport::await(store.saveAllData());
    double worstChangeMs = 0, totalChangeMs = 0;
    double longestGap = 0;
    qint64 id = 1;
    for (auto _ : state) {
        GapMeter gaps;
        store.updateFirmInMemory(*store.getFirmById(id));
        auto writing = store.saveAllData();
        Firm firm = *store.getFirmById(id + 5000);
        firm.city = QStringLiteral("Тверь %1").arg(id);
        const double before = threadCpuMs();
        auto change = store.updateFirm(firm);
        const double spent = threadCpuMs() - before;
        TestSupport::await(std::move(writing));
        TestSupport::await(std::move(change));
        worstChangeMs = std::max(worstChangeMs, spent);
        totalChangeMs += spent;
        longestGap = std::max(longestGap, gaps.longest());
        id += 7;
    }
    state.counters["change_cpu_ms"] = totalChangeMs / double(state.iterations());
    state.counters["worst_change_cpu_ms"] = worstChangeMs;
    state.counters["longest_gap_ms"] = longestGap;
}

// What a screen pays on the window's thread to take the firm list it shows, at 100k firms
// and, beside it, what a plain list of its own would cost (the proposals screen shares it instead).
void BM_FirmListForAScreen(benchmark::State &state)
{
    fillStore();
    double worst = 0, worstOwnList = 0;
    for (auto _ : state) {
        const double before = threadCpuMs();
        auto firms = TestSupport::await(FirmDao().getAllFirms());
        worst = std::max(worst, threadCpuMs() - before);
        benchmark::DoNotOptimize(firms);
        // A plain list of its own, as a screen that copied the firms would make.
        const double beforeOwn = threadCpuMs();
        QList<Firm> own = firms.toList();
        worstOwnList = std::max(worstOwnList, threadCpuMs() - beforeOwn);
        benchmark::DoNotOptimize(own);
    }
    state.counters["worst_cpu_ms"] = worst;
    state.counters["worst_own_list_cpu_ms"] = worstOwnList;
}

void BM_RawSaveFileWrite(benchmark::State &state)
{
    fillStore();
    TestSupport::await(LocalStorageService::instance().saveAllData());
    QFile source(firmsPath());
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    const QString path = firmsPath() + QStringLiteral(".raw");
    for (auto _ : state) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.commit();
    }
}

void BM_StoreLoad(benchmark::State &state)
{
    fillStore();
    TestSupport::await(LocalStorageService::instance().saveAllData());
    for (auto _ : state)
        TestSupport::await(LocalStorageService::instance().init());
    if (LocalStorageService::instance().getAllFirms().size() != kFirms)
        state.SkipWithError("load lost firms");
}

void rawParse()
{
    QFile file(firmsPath());
    file.open(QIODevice::ReadOnly);
    const QByteArray read = file.readAll();
    rapidjson::Document document;
    document.Parse(read.constData(), size_t(read.size()));
    benchmark::DoNotOptimize(document.IsArray());
}

void BM_RawRapidJsonParse(benchmark::State &state)
{
    fillStore();
    TestSupport::await(LocalStorageService::instance().saveAllData());
    for (auto _ : state)
        rawParse();
}

long kilobytesOf(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// One job in this fresh process, on the files the parent saved; prints its time in ms (for
// "edit": the peak's growth over the loaded store and the process's whole peak, in MB).
int runOnce(const char *job)
{
    if (std::strcmp(job, "edit") == 0) {
        LocalStorageService &store = LocalStorageService::instance();
        TestSupport::await(store.init());
        if (store.getAllFirms().size() != kFirms)
            return 1;
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const long base = kilobytesOf("VmRSS:");
        Firm firm = *store.getFirmById(kFirms / 2);
        firm.city = QStringLiteral("Тверь");
        TestSupport::await(store.updateFirm(firm));
        const long peak = kilobytesOf("VmHWM:");
        std::printf("%.1f %.1f\n", double(peak - base) / 1024.0, double(peak) / 1024.0);
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    if (std::strcmp(job, "load") == 0) {
        TestSupport::await(LocalStorageService::instance().init());
        if (LocalStorageService::instance().getAllFirms().size() != kFirms)
            return 1;
    } else {
        rawParse();
    }
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
    return 0;
}

void freshProcessWith(benchmark::State &state, const char *job)
{
    fillStore();
    TestSupport::await(LocalStorageService::instance().saveAllData());
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--once"), QString::fromLatin1(job), QDir::homePath()});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("fresh-process run failed");
            return;
        }
        state.SetIterationTime(child.readAllStandardOutput().trimmed().toDouble() / 1000.0);
    }
}

void BM_StoreLoadFreshProcess(benchmark::State &state) { freshProcessWith(state, "load"); }

// One firm edited in a 100k store just loaded by a fresh process: how much the edit and its
// save add to the process's peak, and that peak.
void BM_PeakOneFirmEdit(benchmark::State &state)
{
    fillStore();
    TestSupport::await(LocalStorageService::instance().saveAllData());
    double addedMb = 0, peakMb = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once"), QStringLiteral("edit"), QDir::homePath()});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("fresh-process run failed");
            return;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        addedMb = std::max(addedMb, fields.value(0).toDouble());
        peakMb = std::max(peakMb, fields.value(1).toDouble());
    }
    state.counters["added_MB"] = addedMb;
    state.counters["process_peak_MB"] = peakMb;
}
void BM_RawRapidJsonParseFreshProcess(benchmark::State &state) { freshProcessWith(state, "parse"); }

} // namespace

// First, while the base is still empty.
BENCHMARK(BM_CampaignMessageBookkeeping)->ArgName("firms")->Arg(0)->Arg(kFirms)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StoreLoadFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_RawRapidJsonParseFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_IdleWindowGaps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProposalStoresWindowGaps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirmListForAScreen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirmChangeDuringWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PeakOneFirmEdit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawSaveFileWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawRapidJsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // Never touch the user's own Documents folder or settings. A --once run works in its
    // parent's temporary home: --once JOB HOME.
    const bool once = argc == 4 && std::strcmp(argv[1], "--once") == 0;
    QTemporaryDir home;
    const QByteArray homePath = once ? QByteArray(argv[3]) : home.path().toUtf8();
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/config");
    QCoreApplication app(argc, argv);
    SettingsStore::setInt(QStringLiteral("user_id"), 1);
    if (once)
        return runOnce(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
