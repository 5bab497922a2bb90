// Save and load of the record store with 100k firms shaped like a real export, beside the
// time to write the same bytes with QSaveFile and to parse them with RapidJSON.
#include "test_support.h"
#include "models/json_codec.h"
#include "platform/settings_store.h"
#include "data/store/local_storage_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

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

void BM_RawRapidJsonParse(benchmark::State &state)
{
    fillStore();
    TestSupport::await(LocalStorageService::instance().saveAllData());
    QFile source(firmsPath());
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    for (auto _ : state) {
        QFile file(firmsPath());
        file.open(QIODevice::ReadOnly);
        const QByteArray read = file.readAll();
        rapidjson::Document document;
        document.Parse(read.constData(), size_t(read.size()));
        benchmark::DoNotOptimize(document.IsArray());
    }
}

} // namespace

BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawSaveFileWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawRapidJsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // Never touch the user's own Documents folder or settings.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication app(argc, argv);
    SettingsStore::setInt(QStringLiteral("user_id"), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
