#pragma once

#include "models/campaign.h"
#include "services/campaign_sender.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace quillora {

// What both campaign screens do to start a run: ask whether to start over or go on, store
// the campaign as the chosen run wants it, then open the sending dialog over the screen.
// One run at a time across the application; while the campaign is being stored, this
// screen counts as running too, so that a second click cannot start another run.
class CampaignRunStarter : public QObject {
    Q_OBJECT
public:
    // consolePrefix names the screen in console lines, e.g. "[CampaignsScreen]".
    CampaignRunStarter(CampaignSender::Variant variant, CampaignSender::Access access, QString consolePrefix,
                       QWidget *screen);

    // A campaign run has not ended, or one is being stored here before its dialog opens.
    bool isRunActive() const;

    // current is read when the user has chosen, so a campaign refreshed meanwhile is used.
    void start(std::function<Campaign()> current);
    // Straight to a run from the first address, without asking.
    QCoro::Task<void> restart(Campaign campaign);
    QCoro::Task<void> continueRun(Campaign campaign);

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
    QCoro::Task<void> writeAndOpen(Campaign campaign, bool restarted);
    void openSendingDialog(const Campaign &campaign);

    QWidget *m_screen;
    CampaignSender::Variant m_variant;
    CampaignSender::Access m_access;
    QString m_consolePrefix;
    bool m_starting = false;
};

} // namespace quillora
