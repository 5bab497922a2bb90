#pragma once

#include "models/campaign.h"
#include "services/campaigns/campaign_sender.h"
#include "services/campaigns/campaign_start.h"

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace quillora {

// What both campaign screens do to start a run: ask whether to start over or go on, start
// the chosen run from the campaign as stored (CampaignStart), then open the sending dialog
// over the screen. One run at a time across the application; while the campaign is being
// stored, this screen counts as running too, so that a second click cannot start another run.
class CampaignRunStarter : public QObject {
    Q_OBJECT
public:
    // consolePrefix names the screen in console lines, e.g. "[CampaignsScreen]".
    CampaignRunStarter(CampaignSender::Variant variant, CampaignSender::Access access, QString consolePrefix,
                       QWidget *screen);

    // A campaign run has not ended, or one is being stored here before its dialog opens.
    bool isRunActive() const;

    // Asks, then starts the run of the campaign shown; only its id and name are taken from
    // it, the run reads the rest from the store.
    void start(const Campaign &shown);
    // Straight to a run from the first address, without asking.
    QCoro::Task<void> restart(const Campaign &shown);
    QCoro::Task<void> continueRun(const Campaign &shown);

Q_SIGNALS:
    // isRunActive() may have changed.
    void runStateChanged();
    // The chosen run is stored; its dialog opens right after.
    void campaignStarted(const Campaign &campaign, bool restarted);
    // The run's sender, before its dialog exists, for screens that follow its messages.
    void senderCreated(CampaignSender *sender);
    // A run started here ended (after its end-of-run steps).
    void runEnded();

private:
    QCoro::Task<void> writeAndOpen(std::optional<qint64> campaignId, CampaignStart::From from);
    void openSendingDialog(CampaignSender *sender);

    QWidget *m_screen;
    CampaignSender::Variant m_variant;
    CampaignSender::Access m_access;
    QString m_consolePrefix;
    bool m_starting = false;
};

} // namespace quillora
