/*
 * Forwards each campaign call to the LocalStorageService singleton inside a coroutine task. The
 * two reads return the store's result at once. Inserts, updates and deletions await the store's
 * own tasks.
 */
#include "data/campaign_dao.h"

namespace quillora {

QCoro::Task<QList<Campaign>> CampaignDao::getAllCampaigns() { co_return m_store.getAllCampaigns(); }
QCoro::Task<std::optional<Campaign>> CampaignDao::getCampaignById(qint64 id) { co_return m_store.getCampaignById(id); }
QCoro::Task<qint64> CampaignDao::insertCampaign(Campaign campaign) { co_return co_await m_store.insertCampaign(campaign); }
QCoro::Task<int> CampaignDao::updateCampaign(Campaign campaign) { co_return co_await m_store.updateCampaign(std::move(campaign)); }
QCoro::Task<int> CampaignDao::updateCampaignOf(quint64 epoch, Campaign campaign)
{
    co_return co_await m_store.updateCampaignOf(epoch, std::move(campaign));
}
QCoro::Task<int> CampaignDao::deleteCampaign(qint64 id) { co_return co_await m_store.deleteCampaign(id); }

} // namespace quillora
