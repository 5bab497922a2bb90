/*
 * Counts campaign runs process-wide: begin adds one, end removes one without going below zero,
 * each emitting changed.
 */
#include "services/campaign_runs.h"

namespace quillora {

CampaignRuns &CampaignRuns::instance()
{
    static CampaignRuns runs;
    return runs;
}

void CampaignRuns::begin()
{
    ++m_active;
    Q_EMIT changed();
}

void CampaignRuns::end()
{
    if (m_active > 0)
        --m_active;
    Q_EMIT changed();
}

} // namespace quillora
