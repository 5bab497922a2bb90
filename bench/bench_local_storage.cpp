// Save and load of the record store with 100k firms shaped like a real export, beside the
// time to write the same bytes with QSaveFile and to parse them with RapidJSON. The load and
// the parse are measured twice: in this process after the others ran, and each in a fresh
// process as at start-up (the benchmark runs itself with --once), because what the
// allocator kept from earlier work moves the warm figures by a third.
#include "test_support.h"
#include "models/json_codec.h"
#include "platform/settings_store.h"
#include "data/store/local_storage_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>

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

void BM_StoreSave(benchmark::State &state)
{
    fillStore();
    for (auto _ : state)
        TestSupport::await(LocalStorageService::instance().saveAllData());
    state.counters["MB"] = double(QFile(firmsPath()).size()) / 1e6;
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

// One job in this fresh process, on the files the parent saved; prints its time in ms.
int runOnce(const char *job)
{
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
void BM_RawRapidJsonParseFreshProcess(benchmark::State &state) { freshProcessWith(state, "parse"); }

} // namespace

BENCHMARK(BM_StoreLoadFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_RawRapidJsonParseFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->Iterations(5);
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
