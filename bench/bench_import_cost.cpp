// What one firm import costs against what its file holds: small hostile workbooks (nesting
// deep in a cell or after the rows, element names that never repeat, ten million empty
// shared strings, one long text shared by every row beside an unread padding part) must be
// refused quickly and cheaply with nothing stored, and honest ones (30,000 firms sharing a
// 4,000-character boilerplate text, and with QUILLORA_BENCH_500K=1 an export of 500,000
// firms with 500-character descriptions) must import. Each file is imported by a fresh
// process of this benchmark into an empty store (it runs itself with --import-of), which
// reports the import's wall time, the whole process's peak resident size, the firms stored
// and the size of the firms file left behind. QUILLORA_BENCH_FILES names a folder that keeps
// the workbooks between runs.
//
// The console is as the application ships it (send the standard error stream to a file or
// /dev/null when running by hand).
#include "test_support.h"
#include "bench_home.h"
#include "data/firm_dao.h"
#include "models/value.h"
#include "platform/console.h"
#include "platform/settings_store.h"
#include "data/store/local_storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

QString g_home;
// Where the workbooks are written; QUILLORA_BENCH_FILES keeps them between runs.
QString g_files;

// Not __FILE__: a compiler cache with a base folder makes it relative to the build folder.
QString sourceDir() { return QString::fromUtf8(QUILLORA_BENCH_DIR); }

QString fileFor(const char *recipe, const QString &name)
{
    const QString path = g_files + u'/' + name + u".xlsx"_s;
    if (QFileInfo::exists(path))
        return path;
    QFile json(path + u".json"_s);
    if (!json.open(QIODevice::WriteOnly))
        return {};
    json.write(recipe);
    json.close();
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {sourceDir() + u"/../tests/support/make_workbook.py"_s, json.fileName(), path});
    if (!python.waitForFinished(1800000) || python.exitCode() != 0)
        return {};
    return path;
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

// The import done once in this fresh process: "wall_ms peak_MB imported firms_file_MB refused".
int importOf(const QString &path)
{
    TestSupport::await(LocalStorageService::instance().init());
    QElapsedTimer timer;
    timer.start();
    const RecordMap result = TestSupport::await(FirmDao().importFirmsFromFile(path, std::nullopt));
    const qint64 elapsed = timer.elapsed();
    Console::flush();
    const bool refused = FirmDao::readFailureOf(result).has_value();
    const double stored =
        double(QFileInfo(LocalStorageService::accountFolder() + u"/firms.json"_s).size()) / double(1 << 20);
    std::printf("%lld %.1f %lld %.1f %d\n", static_cast<long long>(elapsed), double(kilobytesOf("VmHWM:")) / 1024.0,
                static_cast<long long>(result.value(u"importedCount"_s).toInt()), stored, refused ? 1 : 0);
    return 0;
}

void importCost(benchmark::State &state, const char *recipe, const char *name, bool honest)
{
    const QString path = fileFor(recipe, QString::fromLatin1(name));
    if (path.isEmpty()) {
        state.SkipWithError("could not write the workbook");
        return;
    }
    QList<QByteArray> figures;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString home = g_home + u"/run-"_s + QString::fromLatin1(name);
        QDir(home).removeRecursively();
        QDir().mkpath(home + u"/Documents"_s);
        child.start(QCoreApplication::applicationFilePath(), {u"--import-of"_s, path, u"--home"_s, home});
        if (!child.waitForFinished(1800000) || child.exitCode() != 0) {
            state.SkipWithError("import run failed");
            return;
        }
        figures = child.readAllStandardOutput().trimmed().split(' ');
        QDir(home).removeRecursively();
        if (figures.size() != 5) {
            state.SkipWithError("import run gave no figures");
            return;
        }
        state.SetIterationTime(figures[0].toDouble() / 1000.0);
    }
    state.counters["file_KB"] = double(QFileInfo(path).size()) / 1024.0;
    state.counters["peak_MB"] = figures[1].toDouble();
    state.counters["imported"] = figures[2].toDouble();
    state.counters["firms_json_MB"] = figures[3].toDouble();
    state.counters["refused"] = figures[4].toDouble();
    // A goal missed shows as an error in the report, beside the figures.
    if (honest && figures[4] == "1")
        state.SkipWithError("an honest file was refused");
}

void BM_DeepNestingInACell(benchmark::State &state)
{
    importCost(state, R"({"writer": "nested", "depth": 5000000, "where": "cell"})", "nested_cell", false);
}
void BM_DeepUnknownElementsAfterRows(benchmark::State &state)
{
    importCost(state, R"({"writer": "nested", "depth": 9000000, "where": "after"})", "nested_after", false);
}
void BM_ElementNamesThatNeverRepeat(benchmark::State &state)
{
    importCost(state, R"({"writer": "nested", "depth": 2000000, "where": "names"})", "names", false);
}
void BM_TenMillionEmptySharedStrings(benchmark::State &state)
{
    importCost(state, R"({"writer": "strings", "count": 10000000, "empty": true})", "empty_strings", false);
}
void BM_UnreadPaddingPart(benchmark::State &state)
{
    importCost(state, R"({"writer": "padded", "rows": 7900, "length": 32000, "padding": 2600000})", "padded", false);
}
void BM_SmallFileOneLongText(benchmark::State &state)
{
    importCost(state, R"({"writer": "described", "rows": 1900, "length": 32000, "distinct": false})", "small_long_text",
               false);
}
void BM_BoilerplateInEveryRow(benchmark::State &state)
{
    importCost(state, R"({"writer": "described", "rows": 30000, "length": 4000, "distinct": false})", "boilerplate",
               true);
}
void BM_Export500kLongDescriptions(benchmark::State &state)
{
    importCost(state, R"({"writer": "described", "rows": 500000, "length": 500, "distinct": true, "full": true})", "export_500k",
               true);
}

} // namespace

BENCHMARK(BM_DeepNestingInACell)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DeepUnknownElementsAfterRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ElementNamesThatNeverRepeat)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_TenMillionEmptySharedStrings)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UnreadPaddingPart)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_SmallFileOneLongText)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BoilerplateInEveryRow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char **argv)
{
    // An import run: --import-of FILE --home HOME.
    const bool importRun = argc == 5 && std::strcmp(argv[1], "--import-of") == 0;
    QTemporaryDir temporaryHome;
    const QString homePath = importRun ? QString::fromLocal8Bit(argv[4]) : temporaryHome.path();
    useBenchHome(homePath);
    Console::installBufferedWriter();
    QCoreApplication app(argc, argv);
    SettingsStore::setInt(u"user_id"_s, 1);
    if (importRun)
        return importOf(QString::fromLocal8Bit(argv[2]));

    g_home = homePath;
    g_files = qEnvironmentVariableIsEmpty("QUILLORA_BENCH_FILES") ? homePath : qEnvironmentVariable("QUILLORA_BENCH_FILES");
    QDir().mkpath(g_files);
    if (qEnvironmentVariableIntValue("QUILLORA_BENCH_500K") == 1) {
        benchmark::RegisterBenchmark("BM_Export500kLongDescriptions", BM_Export500kLongDescriptions)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
