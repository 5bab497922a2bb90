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

    // For a run that writes its campaign over time: the account it started in, and its write,
    // which stores nothing (0) once that account is no longer loaded.
    quint64 accountEpoch() const { return m_store.accountEpoch(); }
    bool holdsAccount(quint64 epoch) const { return m_store.holdsAccount(epoch); }
    QCoro::Task<int> updateCampaignOf(quint64 epoch, Campaign campaign);

private:
    LocalStorageService &m_store = LocalStorageService::instance();
};

} // namespace quillora
