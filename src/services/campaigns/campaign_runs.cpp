/*
 * Tracks which campaigns have a run going, by id, and how many runs there are. claim() records the
 * id, raises the count and returns a move-only Claim. Destroying or releasing that Claim gives the
 * id back exactly once. A run without an id only counts.
 */
#include "services/campaigns/campaign_runs.h"

#include <utility>

namespace quillora {

CampaignRuns::Claim::Claim(Claim &&other) noexcept
    : m_campaignId(other.m_campaignId), m_held(std::exchange(other.m_held, false))
{
}

CampaignRuns::Claim &CampaignRuns::Claim::operator=(Claim &&other) noexcept
{
    if (this != &other) {
        // The claim held so far is given back before taking over the other one.
        release();
        m_campaignId = other.m_campaignId;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

CampaignRuns::Claim::~Claim() { release(); }

void CampaignRuns::Claim::release()
{
    // exchange makes release idempotent: a later release or the destructor after release does
    // nothing.
    if (!std::exchange(m_held, false))
        return;
    CampaignRuns::instance().release(m_campaignId);
}

CampaignRuns &CampaignRuns::instance()
{
    static CampaignRuns runs;
    return runs;
}

bool CampaignRuns::isRunning(std::optional<qint64> campaignId) const
{
    return campaignId && m_campaigns.contains(*campaignId);
}

CampaignRuns::Claim CampaignRuns::claim(std::optional<qint64> campaignId)
{
    // A refused claim changes no state and emits nothing.
    if (isRunning(campaignId))
        return {};
    if (campaignId)
        m_campaigns.insert(*campaignId);
    ++m_active;
    Q_EMIT changed();
    return Claim(campaignId);
}

void CampaignRuns::release(std::optional<qint64> campaignId)
{
    if (campaignId)
        m_campaigns.remove(*campaignId);
    if (m_active > 0)
        --m_active;
    Q_EMIT changed();
}

} // namespace quillora
