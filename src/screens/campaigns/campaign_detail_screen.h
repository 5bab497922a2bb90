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
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillora {

class CampaignRunStarter;
class LogView;

// One campaign pushed over the campaign list: its status and progress, its details and a log
// of what was done here, including every message of the sending dialogs opened from here.
// The status card follows every campaign such a dialog writes. One run at a time, as on the
// list.
class CampaignDetailScreen : public QWidget {
    Q_OBJECT
public:
    explicit CampaignDetailScreen(Campaign campaign, QWidget *parent = nullptr);
    ~CampaignDetailScreen() override;

    const Campaign &campaign() const { return m_campaign; }
    bool isLoading() const { return m_loading; }
    bool isRunActive() const;
    QStringList logLines() const;

    QCoro::Task<void> refreshCampaign();
    void addLog(const QString &message);
    void copyLogsToClipboard();

Q_SIGNALS:
    void runEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> loadCampaignDetails();
    void redrawStatus();
    void redrawDetails();
    void updateStartControls();

    void startCampaign();
    void pauseCampaign();
    void stopCampaign();

    CampaignDao m_campaignDao;
    EmailTemplateDao m_templateDao;
    SmtpServerDao m_smtpServerDao;
    EmailGroupDao m_emailGroupDao;

    Campaign m_campaign;
    std::optional<EmailTemplate> m_template;
    std::optional<SmtpServer> m_smtpServer;
    std::optional<EmailGroup> m_emailGroup;
    bool m_loading = true;
    bool m_loadStarted = false;

    CampaignRunStarter *m_runStarter = nullptr;
    QList<QPointer<QPushButton>> m_startControls;

    QStackedWidget *m_body = nullptr;
    QVBoxLayout *m_statusBody = nullptr;
    QVBoxLayout *m_detailsBody = nullptr;
    LogView *m_log = nullptr;
};

} // namespace quillora
