// How live the window's thread stays while long loops report to their screens, offscreen: a
// 5 ms precise timer ticks on the window's thread and every gap between its ticks is kept.
// A gap is the time the thread served nothing else: no click, no paint, no Pause or Stop.
//
// - BM_CampaignDialogSkips: a campaign over 100,000 addresses, all unsubscribed but the last
//   (whose send fails at once: nothing listens on its port), shown in the campaigns list's
//   sending dialog, from start to the run's end.
// - BM_MassSendFilter: the mass send screen over a group of 100,000 addresses, all unsubscribed
//   but one, through its filter phase and the one failed send.
// - BM_OpenGroupMembers: the members dialog of a 100,000-address group, from the click to the
//   dialog shown and painted.
//
// Counters: max_gap_ms, p99_gap_ms (over all ticks of all iterations), ticks.
#include "campaign_fixture.h"
#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "models/campaign.h"
#include "models/email_template.h"
#include "models/unsubscribe.h"
#include "platform/settings_store.h"
#include "data/sqlite/database_service.h"
#include "data/store/local_storage_service.h"
#include "screens/campaigns/campaign_sending_dialog.h"
#include "screens/email_groups/email_groups_screen.h"
#include "screens/sends/mass_send_screen.h"
#include "services/campaigns/campaign_start.h"
#include "states/mass_send_state.h"
#include "test_support.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

constexpr int kAddresses = 100000;

// Ticks a 5 ms precise timer and keeps every gap between ticks.
class GapProbe {
public:
    GapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_gaps.push_back(double(now - m_last) / 1e6);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        // The stretch since the last tick counts too: a loop that never let the timer in has one gap.
        m_gaps.push_back(double(m_clock.nsecsElapsed() - m_last) / 1e6);
    }
    void report(benchmark::State &state) const
    {
        std::vector<double> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            return;
        state.counters["max_gap_ms"] = sorted.back();
        state.counters["p99_gap_ms"] = sorted.at(std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99)));
        state.counters["ticks"] = double(sorted.size());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_gaps;
};

// Serves the window's thread the way the application's own event loop does (asleep until
// an event or a timer is due) until done() holds, or ten minutes have passed. QTest::qWaitFor
// would not do: it sleeps up to 10 ms between its passes over the events, and the probe would
// count that sleep in its gaps as if the screen had held the thread.
template <typename Done>
void serveUntil(Done done)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
}

struct Base {
    qint64 group = 0;
    qint64 templateId = 0;
    qint64 serverId = 0;
    EmailGroup emailGroup;
};

Base &base()
{
    static Base made = [] {
        Base b;
        QStringList emails;
        QList<Unsubscribe> unsubscribed;
        emails.reserve(kAddresses);
        for (int i = 0; i < kAddresses; ++i) {
            emails.append(u"client%1@firma%2.ru"_s.arg(i).arg(i % 997));
            if (i + 1 < kAddresses) {
                Unsubscribe entry;
                entry.email = emails.last();
                unsubscribed.append(entry);
            }
        }
        b.group = CampaignFixture::addGroup(u"Большая группа"_s, emails);
        TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes(unsubscribed));
        for (const EmailGroup &group : TestSupport::await(EmailGroupDao().getAllEmailGroups()))
            if (group.id == b.group)
                b.emailGroup = group;
        LocalStorageService &store = LocalStorageService::instance();
        EmailTemplate emailTemplate;
        emailTemplate.name = u"Предложение"_s;
        emailTemplate.subject = u"Тема"_s;
        emailTemplate.htmlContent = u"<p>Текст [[UNSUBSCRIBE_LINK]]</p>"_s;
        b.templateId = TestSupport::await(store.insertEmailTemplate(emailTemplate));
        // Port 1: nothing listens there, so the one send fails at once.
        SmtpServer server = CampaignFixture::peerServer(u"Локальный"_s, 1);
        b.serverId = TestSupport::await(store.insertSmtpServer(server));
        return b;
    }();
    return made;
}

void BM_CampaignDialogSkips(benchmark::State &state)
{
    Base &b = base();
    GapProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        Campaign campaign;
        campaign.name = u"Весна"_s;
        campaign.templateId = b.templateId;
        campaign.smtpServerId = b.serverId;
        campaign.emailGroupId = b.group;
        campaign.status = u"waiting"_s;
        campaign.totalEmails = kAddresses;
        campaign.sendInterval = 0;
        campaign.createdAt = u"2025-03-01T10:00:00.000"_s;
        TestSupport::await(LocalStorageService::instance().insertCampaign(campaign));
        std::unique_ptr<CampaignSender> sender = TestSupport::await(CampaignStart::prepare(
            *campaign.id, CampaignStart::From::FirstAddress, CampaignSender::Variant::List));
        auto dialog = std::make_unique<CampaignSendingDialog>(sender.get());
        state.ResumeTiming();
        probe.start();
        dialog->show();
        serveUntil([&] { return sender->hasEnded(); });
        probe.stop();
        state.PauseTiming();
        dialog.reset();
        QCoreApplication::processEvents();
        TestSupport::await(LocalStorageService::instance().deleteCampaign(*campaign.id));
        state.ResumeTiming();
    }
    probe.report(state);
}

void BM_MassSendFilter(benchmark::State &state)
{
    Base &b = base();
    GapProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<MassSendScreen>();
        screen->resize(1100, 800);
        screen->show();
        MassSendState *send = screen->state();
        (void)QTest::qWaitFor([&] { return !send->isLoading(); }, 60000);
        qsizetype groupIndex = -1;
        for (qsizetype i = 0; i < send->groups().size(); ++i)
            if (send->groups().at(i).id == b.group)
                groupIndex = i;
        send->selectGroup(groupIndex);
        send->selectTemplate(0);
        send->setServerTicked(0, true);
        send->setSubject(u"Тема"_s);
        send->setPauseForTesting(std::chrono::milliseconds(0));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        probe.start();
        TestSupport::await(send->startSending());
        probe.stop();
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    probe.report(state);
}

void BM_OpenGroupMembers(benchmark::State &state)
{
    Base &b = base();
    GapProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<EmailGroupsScreen>();
        screen->resize(1100, 800);
        screen->show();
        QCoreApplication::processEvents();
        screen->showEmailGroupDetails(b.emailGroup);
        QPushButton *button = screen->findChild<QPushButton *>(u"showEmailsButton"_s);
        state.ResumeTiming();
        probe.start();
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog *members = nullptr;
        serveUntil([&] {
            members = screen->findChild<QDialog *>(u"groupEmailsDialog"_s);
            return members && members->isVisible();
        });
        members->repaint();
        probe.stop();
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    probe.report(state);
}

} // namespace

BENCHMARK(BM_CampaignDialogSkips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MassSendFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenGroupMembers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    // Never touch the user's own Documents folder or settings; no display needed.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CampaignFixture::openAccount(1);
    DatabaseService::setPathForTesting(home.filePath(u"addresses.db"_s));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
