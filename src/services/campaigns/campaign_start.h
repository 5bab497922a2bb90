#pragma once

#include "services/campaigns/campaign_sender.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace quillora {

// How every run of a campaign begins, whichever screen asks: claim the campaign for the run,
// read it as it is stored now (never a copy a screen drew earlier, which may predate the
// last run's writes), write it as the chosen run wants it, and hand over the run with the
// claim, not yet started.
class CampaignStart {
public:
    enum class From {
        FirstAddress, // counters back to 0, every address mailed again
        LastStop,     // every address no earlier run settled
    };

    // Null when another run holds the campaign, it is no longer stored or its account is no
    // longer loaded; nothing is written then. Throws when the write fails.
    static QCoro::Task<std::unique_ptr<CampaignSender>> prepare(qint64 campaignId, From from,
                                                                 CampaignSender::Variant variant,
                                                                 CampaignSender::Access access = {});
};

} // namespace quillora
