// The group generation screen on big groups, offscreen: opening it with a group of N firms
// ticked (load, list layout, first paint), and the redraw after the firm in work moves on to
// the next firm the way a run does (the row scrolled to the top of the list, the screen
// painted). The redraw should not grow with the number of firms.
#include "test_support.h"
#include "platform/settings_store.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "states/group_kp_generation_state.h"
#include "data/store/local_storage_service.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <memory>

using namespace quillora;

namespace {

QHash<int, qint64> g_groupOfSize;
qint64 g_templateId = 0;

qint64 groupWithFirms(int count)
{
    if (g_groupOfSize.contains(count))
        return g_groupOfSize.value(count);
    LocalStorageService &store = LocalStorageService::instance();
    FirmGroup group;
    group.name = QStringLiteral("Группа %1").arg(count);
    const qint64 groupId = TestSupport::await(store.insertFirmGroup(group));
    for (int i = 0; i < count; ++i) {
        Firm firm;
        firm.name = QStringLiteral("ООО «Стройснаб-%1»").arg(i);
        firm.email = QStringLiteral("info%1@stroysnab.ru").arg(i);
        firm.phone = QStringLiteral("+7 (495) 123-%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
        firm.address = QStringLiteral("г. Москва, ул. Большая Садовая, д. %1, офис %2").arg(i % 200).arg(i % 57);
        firm.city = QStringLiteral("Москва");
        if (i % 10 == 0) {
            firm.commercialProposal = QStringLiteral("<p>Коммерческое предложение</p>");
            firm.proposalGeneratedBy = QStringLiteral("AI Generated");
        }
        firm.groupId = groupId;
        firm.userId = 1;
        store.insertFirmInMemory(firm);
    }
    if (g_templateId == 0) {
        EmailTemplate entry;
        entry.name = QStringLiteral("КП");
        entry.subject = QStringLiteral("Предложение");
        entry.htmlContent = QStringLiteral("<p>Здравствуйте, {{name}}!</p>");
        g_templateId = TestSupport::await(store.insertEmailTemplate(entry));
    }
    g_groupOfSize.insert(count, groupId);
    return groupId;
}

std::unique_ptr<GroupKpGenerationScreen> openScreen(int firmCount)
{
    const qint64 groupId = groupWithFirms(firmCount);
    SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(), {QString::number(groupId)});
    SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), g_templateId);
    auto screen = std::make_unique<GroupKpGenerationScreen>();
    QSignalSpy loaded(screen.get(), &GroupKpGenerationScreen::loaded);
    screen->resize(1100, 800);
    screen->show();
    if (loaded.isEmpty())
        loaded.wait(30000);
    QCoreApplication::processEvents();
    return screen;
}

void BM_OpenScreen(benchmark::State &state)
{
    const int firmCount = int(state.range(0));
    groupWithFirms(firmCount);
    for (auto _ : state) {
        auto screen = openScreen(firmCount);
        benchmark::DoNotOptimize(screen->firmList()->model()->rowCount());
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_CurrentFirmChange(benchmark::State &state)
{
    const int firmCount = int(state.range(0));
    auto screen = openScreen(firmCount);
    GroupKpGenerationState *generation = screen->state();
    generation->isGenerating = true;
    QListView *list = screen->firmList();
    // The run's lines appear under the list once, when the run starts: that one relayout
    // of the list is part of starting a run, not of each change.
    generation->currentFirm = generation->firms.at(0);
    generation->notify();
    QCoreApplication::processEvents();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    // Spread over the whole list, as a long run gets there.
    int position = firmCount / 2;
    for (auto _ : state) {
        const Firm firm = generation->firms.at(position);
        generation->currentFirm = firm;
        generation->notify();
        list->scrollTo(screen->firmIndex(*firm.id), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
        screen->repaint();
        position = (position + 1) % firmCount;
    }
}

} // namespace

BENCHMARK(BM_OpenScreen)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurrentFirmChange)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
