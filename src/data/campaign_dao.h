#pragma once

#include "models/campaign.h"
#include "data/store/local_storage_service.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace quillora {

// Campaigns of the signed-in account, kept by the record store.
class CampaignDao {
public:
    QCoro::Task<QList<Campaign>> getAllCampaigns();
    QCoro::Task<std::optional<Campaign>> getCampaignById(qint64 id);
    QCoro::Task<qint64> insertCampaign(Campaign campaign);
    QCoro::Task<int> updateCampaign(Campaign campaign);
    QCoro::Task<int> deleteCampaign(qint64 id);

private:
    LocalStorageService &m_store = LocalStorageService::instance();
};

} // namespace quillora
