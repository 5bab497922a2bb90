#include "screens/campaigns/campaign_run_starter.h"

#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "screens/campaigns/campaign_sending_dialog.h"
#include "screens/campaigns/campaign_start_choice.h"
#include "services/campaign_runs.h"

#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace quillora {

CampaignRunStarter::CampaignRunStarter(CampaignSender::Variant variant, CampaignSender::Access access,
                                       QString consolePrefix, QWidget *screen)
    : QObject(screen), m_screen(screen), m_variant(variant), m_access(std::move(access)),
      m_consolePrefix(std::move(consolePrefix))
{
}

bool CampaignRunStarter::isRunActive() const { return m_starting || CampaignRuns::instance().any(); }

void CampaignRunStarter::start(std::function<Campaign()> current)
{
    if (isRunActive())
        return;
    QPointer<CampaignRunStarter> self(this);
    CampaignStartChoice::ask(
        m_screen, current().name,
        [self, current] {
            if (self)
                self->restart(current());
        },
        [self, current] {
            if (self)
                self->continueRun(current());
        });
}

QCoro::Task<void> CampaignRunStarter::restart(Campaign campaign)
{
    auto written = writeAndOpen(CampaignSender::restarted(campaign, Clock::timestamp()), true);
    co_await std::move(written);
}

QCoro::Task<void> CampaignRunStarter::continueRun(Campaign campaign)
{
    auto written = writeAndOpen(CampaignSender::continued(campaign, Clock::timestamp()), false);
    co_await std::move(written);
}

QCoro::Task<void> CampaignRunStarter::writeAndOpen(Campaign campaign, bool restarted)
{
    if (isRunActive())
        co_return;
    QPointer<CampaignRunStarter> self(this);
    CampaignDao dao = m_access.campaigns;
    const QString prefix = m_consolePrefix;
    m_starting = true;
    Q_EMIT runStateChanged();
    bool written = false;
    try {
        co_await dao.updateCampaign(campaign);
        written = true;
    } catch (const std::exception &error) {
        Console::print(prefix + u" Error starting campaign: "_s + errorText(error));
    }
    if (!self)
        co_return;
    m_starting = false;
    if (written) {
        Q_EMIT campaignStarted(campaign, restarted);
        openSendingDialog(campaign);
    }
    Q_EMIT runStateChanged();
}

void CampaignRunStarter::openSendingDialog(const Campaign &campaign)
{
    auto *sender = new CampaignSender(campaign, m_variant, m_access);
    connect(sender, &CampaignSender::ended, sender, &QObject::deleteLater);
    Q_EMIT senderCreated(sender);
    connect(sender, &CampaignSender::ended, this, [this] {
        Q_EMIT runStateChanged();
        Q_EMIT runEnded();
    });
    auto *dialog = new CampaignSendingDialog(sender, m_screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace quillora
