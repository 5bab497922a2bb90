#include "services/campaigns/campaign_start.h"

#include "platform/clock.h"
#include "services/campaigns/campaign_runs.h"

namespace quillora {

QCoro::Task<std::unique_ptr<CampaignSender>> CampaignStart::prepare(qint64 campaignId, From from,
                                                                     CampaignSender::Variant variant,
                                                                     CampaignSender::Access access)
{
    // Taken before the read, so that no other run can write the campaign between this read
    // and the run's first message.
    CampaignRuns::Claim claim = CampaignRuns::instance().claim(campaignId);
    if (!claim)
        co_return std::unique_ptr<CampaignSender>();
    // The id is the signed-in account's: once another account is loaded it may name that
    // account's campaign.
    const quint64 epoch = access.campaigns.accountEpoch();
    const std::optional<Campaign> stored = co_await access.campaigns.getCampaignById(campaignId);
    if (!stored)
        co_return std::unique_ptr<CampaignSender>();
    const QString now = Clock::timestamp();
    // A restart mails everybody again: what the earlier runs did to each address goes.
    if (from == From::FirstAddress)
        co_await access.outcomes.forget(*stored);
    Campaign opening =
        from == From::FirstAddress ? CampaignSender::restarted(*stored, now) : CampaignSender::continued(*stored, now);
    // Forgetting waits for the address database, which may be busy for a while (an import):
    // the account may have signed out meanwhile, and the run is then not started.
    if (co_await access.campaigns.updateCampaignOf(epoch, opening) == 0 || !access.campaigns.holdsAccount(epoch))
        co_return std::unique_ptr<CampaignSender>();
    co_return std::make_unique<CampaignSender>(std::move(opening), variant, std::move(access), std::move(claim));
}

} // namespace quillora
