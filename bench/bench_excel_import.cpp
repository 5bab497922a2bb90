// Reading a 100k-row × 8-column firm export, with shared strings and with inline strings,
// beside a plain expat loop over the same cells and openpyxl's read-only mode on the same
// files, and a full import of 100k firms into a group. The files are written by the
// benchmark. Peak memory is measured in a fresh process per figure (the benchmark runs
// itself with --peak-of), so that no earlier run's heap hides or inflates it. With
// QUILLORA_BENCH_MILLION=1 the same is done for 1M-row files of both kinds as well.
//
// The console is as the application ships it: the buffered writer main() installs, writing
// every line of the reader and of the import to the standard error stream (send it to a file
// or /dev/null when running by hand).
#include "test_support.h"
#include "bench_home.h"
#include "xlsx_expat_reference.h"
#include "data/firm_dao.h"
#include "models/firm_group.h"
#include "models/value.h"
#include "platform/console.h"
#include "platform/settings_store.h"
#include "services/imports/excel_import_service.h"
#include "data/store/local_storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 100000;
constexpr int kMillion = 1000000;
QString g_shared;
QString g_inline;
QString g_sharedMillion;
QString g_inlineMillion;

int rowsOf(const QString &path) { return path == g_sharedMillion || path == g_inlineMillion ? kMillion : kRows; }

// Not __FILE__: a compiler cache with a base folder makes it relative to the build folder.
QString sourceDir() { return QString::fromUtf8(QUILLORA_BENCH_DIR); }

bool makeFile(const QString &path, bool shared, int rows = kRows)
{
    QFile recipe(path + u".json"_s);
    if (!recipe.open(QIODevice::WriteOnly))
        return false;
    recipe.write(QByteArray(R"({"writer": "firms", "rows": )") + QByteArray::number(rows)
               + (shared ? R"(, "shared": true})" : R"(, "shared": false})"));
    recipe.close();
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
                 {sourceDir() + u"/../tests/support/make_workbook.py"_s, recipe.fileName(), path});
    return python.waitForFinished(1800000) && python.exitCode() == 0;
}

long kilobytesOf(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Resets the peak so that each run measures its own growth.
long resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return kilobytesOf("VmRSS:");
}

template <typename T>
T run(QCoro::Task<T> &&task)
{
    return TestSupport::await(std::move(task));
}

void readWith(benchmark::State &state, const QString &path)
{
    qsizetype firms = 0;
    double peakMb = 0;
    for (auto _ : state) {
        const long base = resetPeak();
        ExcelImportService service;
        const QList<ExcelImportData> records = run(service.importFirmsFromExcel(path));
        firms = records.size();
        peakMb = std::max(peakMb, double(kilobytesOf("VmHWM:") - base) / 1024.0);
        benchmark::DoNotOptimize(records);
    }
    state.counters["firms"] = double(firms);
    state.counters["peak_MB"] = peakMb;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1048576.0;
}

void BM_ReadXlsxSharedStrings(benchmark::State &state) { readWith(state, g_shared); }

void expatLoopWith(benchmark::State &state, const QString &path)
{
    long cells = 0;
    for (auto _ : state) {
        cells = bench::readWithExpatLoop(QFile::encodeName(path).toStdString(),
                                         [](long, long, const char *text, size_t size) {
                                             benchmark::DoNotOptimize(text);
                                             benchmark::DoNotOptimize(size);
                                         });
        if (cells < 0) {
            state.SkipWithError("reference loop could not read the file");
            return;
        }
    }
    state.counters["cells"] = double(cells);
}

void BM_ExpatLoopSharedStrings(benchmark::State &state) { expatLoopWith(state, g_shared); }
void BM_ExpatLoopInlineStrings(benchmark::State &state) { expatLoopWith(state, g_inline); }
void BM_ReadXlsxInlineStrings(benchmark::State &state) { readWith(state, g_inline); }

void openpyxlWith(benchmark::State &state, const QString &path)
{
    double peakMb = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(u"/usr/bin/python3"_s, {sourceDir() + u"/openpyxl_read.py"_s, path});
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("openpyxl run failed");
            return;
        }
        const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
        state.SetIterationTime(fields.value(0).toDouble());
        peakMb = std::max(peakMb, fields.value(1).toDouble());
    }
    state.counters["peak_MB"] = peakMb;
}

void BM_OpenpyxlReadOnlySharedStrings(benchmark::State &state) { openpyxlWith(state, g_shared); }
void BM_OpenpyxlReadOnlyInlineStrings(benchmark::State &state) { openpyxlWith(state, g_inline); }

// One job done once in this fresh process; prints its peak resident growth in MB. The job
// is "read" or "import", the file one of the four.
int peakOf(const QString &job, const QString &path)
{
    LocalStorageService &store = LocalStorageService::instance();
    qint64 groupId = 0;
    if (job == u"import"_s) {
        run(store.init());
        FirmGroup group;
        group.name = u"Импорт"_s;
        FirmDao dao;
        groupId = run(dao.createGroup(group));
    }
    const long base = kilobytesOf("VmRSS:");
    if (job == u"import"_s) {
        FirmDao dao;
        const RecordMap result = run(dao.importFirmsFromFile(path, groupId));
        if (result.value(u"importedCount"_s).toInt() != rowsOf(path))
            return 1;
    } else {
        ExcelImportService service;
        const QList<ExcelImportData> records = run(service.importFirmsFromExcel(path));
        if (records.size() != rowsOf(path))
            return 1;
    }
    Console::flush();
    // The growth, and the whole process's peak, as a user's task manager shows it.
    std::printf("%.1f %.1f\n", double(kilobytesOf("VmHWM:") - base) / 1024.0, double(kilobytesOf("VmHWM:")) / 1024.0);
    return 0;
}

void peakWith(benchmark::State &state, const QString &job, const QString &path)
{
    double peakMb = 0;
    double processPeakMb = 0;
    for (auto _ : state) {
        QProcess child;
        // The child's console goes where this process's goes.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--peak-of"_s, job, path, u"--files"_s, g_shared, g_inline, g_sharedMillion, g_inlineMillion,
                     u"--home"_s, QDir::homePath()});
        if (!child.waitForFinished(1800000) || child.exitCode() != 0) {
            state.SkipWithError("peak run failed");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        peakMb = figures.value(0).toDouble();
        processPeakMb = figures.value(1).toDouble();
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["process_peak_MB"] = processPeakMb;
}

void BM_PeakReadSharedStrings(benchmark::State &state) { peakWith(state, u"read"_s, g_shared); }
void BM_PeakReadInlineStrings(benchmark::State &state) { peakWith(state, u"read"_s, g_inline); }
void BM_PeakImportSharedStrings(benchmark::State &state) { peakWith(state, u"import"_s, g_shared); }
void BM_PeakImportInlineStrings(benchmark::State &state) { peakWith(state, u"import"_s, g_inline); }
void BM_PeakReadMillionShared(benchmark::State &state) { peakWith(state, u"read"_s, g_sharedMillion); }
void BM_PeakReadMillionInline(benchmark::State &state) { peakWith(state, u"read"_s, g_inlineMillion); }
void BM_PeakImportMillionShared(benchmark::State &state) { peakWith(state, u"import"_s, g_sharedMillion); }
void BM_PeakImportMillionInline(benchmark::State &state) { peakWith(state, u"import"_s, g_inlineMillion); }

// An empty store with one group to import into; the group's id.
qint64 freshStoreWithGroup()
{
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    run(LocalStorageService::instance().init());
    FirmGroup group;
    group.name = u"Импорт"_s;
    return run(FirmDao().createGroup(group));
}

void BM_ImportIntoGroup(benchmark::State &state)
{
    qint64 imported = 0;
    double peakMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 groupId = freshStoreWithGroup();
        FirmDao dao;
        const long base = resetPeak();
        state.ResumeTiming();
        const RecordMap result = run(dao.importFirmsFromFile(g_shared, groupId));
        imported = result.value(u"importedCount"_s).toInt();
        peakMb = std::max(peakMb, double(kilobytesOf("VmHWM:") - base) / 1024.0);
    }
    state.counters["imported"] = double(imported);
    state.counters["peak_MB"] = peakMb;
}

// The three figures the goals compare, taken in turn within each iteration, so that a
// machine whose speed drifts between benchmarks still compares like with like: the reference
// loop, our read, and a full import of the same file into a fresh store.
void sideBySide(benchmark::State &state, const QString &file)
{
    const std::string path = QFile::encodeName(file).toStdString();
    double referenceMs = 0, readMs = 0, importMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const long cells = bench::readWithExpatLoop(path, [](long, long, const char *text, size_t size) {
            benchmark::DoNotOptimize(text);
            benchmark::DoNotOptimize(size);
        });
        referenceMs += double(timer.nsecsElapsed()) / 1e6;
        if (cells < 0) {
            state.SkipWithError("reference loop could not read the file");
            return;
        }

        timer.restart();
        {
            ExcelImportService service;
            const QList<ExcelImportData> records = run(service.importFirmsFromExcel(file));
            benchmark::DoNotOptimize(records);
            if (records.size() != rowsOf(file)) {
                state.SkipWithError("the read did not give every firm");
                return;
            }
        }
        const double readSeconds = double(timer.nsecsElapsed()) / 1e9;
        readMs += readSeconds * 1000.0;

        const qint64 groupId = freshStoreWithGroup();
        FirmDao dao;
        timer.restart();
        const RecordMap result = run(dao.importFirmsFromFile(file, groupId));
        importMs += double(timer.nsecsElapsed()) / 1e6;
        if (result.value(u"importedCount"_s).toInt() != rowsOf(file)) {
            state.SkipWithError("import did not store every firm");
            return;
        }
        state.SetIterationTime(readSeconds);
    }
    const double n = double(state.iterations());
    state.counters["reference_ms"] = referenceMs / n;
    state.counters["read_ms"] = readMs / n;
    state.counters["import_ms"] = importMs / n;
    state.counters["read_vs_reference"] = readMs / referenceMs;
    state.counters["import_vs_read"] = importMs / readMs;
}

void BM_SideBySideSharedStrings(benchmark::State &state) { sideBySide(state, g_shared); }
void BM_SideBySideInlineStrings(benchmark::State &state) { sideBySide(state, g_inline); }
void BM_SideBySideMillionShared(benchmark::State &state) { sideBySide(state, g_sharedMillion); }
void BM_SideBySideMillionInline(benchmark::State &state) { sideBySide(state, g_inlineMillion); }

} // namespace

BENCHMARK(BM_SideBySideSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_SideBySideInlineStrings)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_ExpatLoopSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadXlsxSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenpyxlReadOnlySharedStrings)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ExpatLoopInlineStrings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadXlsxInlineStrings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenpyxlReadOnlyInlineStrings)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ImportIntoGroup)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PeakReadSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakReadInlineStrings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakImportSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakImportInlineStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // A peak run: --peak-of JOB FILE --files SHARED INLINE SHARED-1M INLINE-1M --home HOME, in
    // the parent's home.
    const bool peakRun = argc == 11 && std::strcmp(argv[1], "--peak-of") == 0;
    QTemporaryDir temporaryHome;
    const QString homePath = peakRun ? QString::fromLocal8Bit(argv[10]) : temporaryHome.path();
    useBenchHome(homePath);
    // The console as main() sets it up: every line of the reader and the import is written.
    Console::installBufferedWriter();
    QCoreApplication app(argc, argv);
    SettingsStore::setInt(u"user_id"_s, 1);
    if (peakRun) {
        g_shared = QString::fromLocal8Bit(argv[5]);
        g_inline = QString::fromLocal8Bit(argv[6]);
        g_sharedMillion = QString::fromLocal8Bit(argv[7]);
        g_inlineMillion = QString::fromLocal8Bit(argv[8]);
        QDir(LocalStorageService::accountFolder()).removeRecursively();
        return peakOf(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }

    g_shared = homePath + u"/firms_shared.xlsx"_s;
    g_inline = homePath + u"/firms_inline.xlsx"_s;
    g_sharedMillion = homePath + u"/firms_shared_1m.xlsx"_s;
    g_inlineMillion = homePath + u"/firms_inline_1m.xlsx"_s;
    if (!makeFile(g_shared, true) || !makeFile(g_inline, false)) {
        std::fprintf(stderr, "could not write the benchmark workbooks\n");
        return 1;
    }
    if (qEnvironmentVariableIntValue("QUILLORA_BENCH_MILLION") == 1) {
        if (!makeFile(g_sharedMillion, true, kMillion) || !makeFile(g_inlineMillion, false, kMillion)) {
            std::fprintf(stderr, "could not write the 1M-row workbooks\n");
            return 1;
        }
        benchmark::RegisterBenchmark("BM_SideBySideMillionShared", BM_SideBySideMillionShared)
            ->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
        benchmark::RegisterBenchmark("BM_SideBySideMillionInline", BM_SideBySideMillionInline)
            ->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
        benchmark::RegisterBenchmark("BM_PeakReadMillionShared", BM_PeakReadMillionShared)
            ->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("BM_PeakReadMillionInline", BM_PeakReadMillionInline)
            ->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("BM_PeakImportMillionShared", BM_PeakImportMillionShared)
            ->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("BM_PeakImportMillionInline", BM_PeakImportMillionInline)
            ->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
