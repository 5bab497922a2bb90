#pragma once

#include "data/campaign_dao.h"
#include "data/email_group_dao.h"
#include "data/email_template_dao.h"
#include "data/smtp_server_dao.h"
#include "models/campaign.h"
#include "models/email_group.h"
#include "models/email_template.h"
#include "models/smtp_server.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quillora {

class CampaignRunStarter;

// The "Кампании" tab: the stored campaigns as cards, the new-campaign dialog, and the start,
// continuation and restart of a campaign in the list's sending dialog. One run at a time:
// while any campaign run is going (also a stopped one finishing its last message), the start
// controls stay disabled.
class CampaignsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CampaignsScreen(QWidget *parent = nullptr);
    ~CampaignsScreen() override;

    // The first load has not finished yet.
    bool isLoading() const { return m_firstLoad != FirstLoad::Done; }
    // A campaign run has not ended, or one is being written here before its dialog opens.
    bool isRunActive() const;
    const QList<Campaign> &campaigns() const { return m_campaigns; }

    QCoro::Task<void> refreshCampaigns();
    void showAddCampaignDialog();

Q_SIGNALS:
    // A run started here ended (after its end-of-run steps).
    void runEnded();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class FirstLoad { NotStarted, Running, Done };

    QCoro::Task<void> loadInitialData();
    void rebuild();
    QWidget *buildCampaignItem(const Campaign &campaign);
    void placeFloatingButton();
    void updateStartControls();
    void runsChanged();

    void startCampaign(const Campaign &campaign);
    void pauseCampaign(const Campaign &campaign);
    void stopCampaign(const Campaign &campaign);
    void showEditCampaignDialog();
    void confirmDeleteCampaign(const Campaign &campaign);
    QCoro::Task<void> deleteCampaign(qint64 id);
    void viewCampaignDetailsScreen(const Campaign &campaign);

    CampaignDao m_campaignDao;
    EmailTemplateDao m_templateDao;
    SmtpServerDao m_smtpServerDao;
    EmailGroupDao m_emailGroupDao;

    QList<Campaign> m_campaigns;
    QList<EmailTemplate> m_templates;
    QList<SmtpServer> m_smtpServers;
    QList<EmailGroup> m_emailGroups;
    FirstLoad m_firstLoad = FirstLoad::NotStarted;
    bool m_loadFailed = false;

    CampaignRunStarter *m_runStarter = nullptr;
    QList<QPointer<QAbstractButton>> m_startControls;

    QStackedWidget *m_body = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QToolButton *m_addButton = nullptr;
};

} // namespace quillora
