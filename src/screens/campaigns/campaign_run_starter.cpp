/*
 * Starts campaign runs on behalf of a screen. start() first asks the user, while restart() and
 * continueRun() go straight on; all three end in writeAndOpen(), which prepares a sender through
 * CampaignStart and opens a CampaignSendingDialog over the screen. m_starting covers the time
 * while the campaign is being stored, so isRunActive() already reports busy before the run exists.
 * Signals follow in order: runStateChanged, campaignStarted, senderCreated, runStateChanged, and
 * later, when the sender ends, runStateChanged and runEnded.
 */
#include "screens/campaigns/campaign_run_starter.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "screens/campaigns/campaign_sending_dialog.h"
#include "screens/campaigns/campaign_start_choice.h"
#include "services/campaigns/campaign_runs.h"

#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace quillora {

CampaignRunStarter::CampaignRunStarter(CampaignSender::Variant variant, CampaignSender::Access access,
                                       QString consolePrefix, QWidget *screen)
    : QObject(screen), m_screen(screen), m_variant(variant), m_access(std::move(access)),
      m_consolePrefix(std::move(consolePrefix))
{
}

bool CampaignRunStarter::isRunActive() const { return m_starting || CampaignRuns::instance().any(); }

void CampaignRunStarter::start(const Campaign &shown)
{
    // A second start while busy is ignored before any question is asked.
    if (isRunActive())
        return;
    // The choice callbacks may run after this starter is gone, so they hold a QPointer and only
    // the id, never the campaign itself.
    QPointer<CampaignRunStarter> self(this);
    const std::optional<qint64> id = shown.id;
    CampaignStartChoice::ask(
        m_screen, shown.name,
        [self, id] {
            if (self)
                self->writeAndOpen(id, CampaignStart::From::FirstAddress);
        },
        [self, id] {
            if (self)
                self->writeAndOpen(id, CampaignStart::From::LastStop);
        });
}

QCoro::Task<void> CampaignRunStarter::restart(const Campaign &shown)
{
    return writeAndOpen(shown.id, CampaignStart::From::FirstAddress);
}

QCoro::Task<void> CampaignRunStarter::continueRun(const Campaign &shown)
{
    return writeAndOpen(shown.id, CampaignStart::From::LastStop);
}

// Does nothing when a run is active or the campaign has no id yet. Members are copied to locals
// before the await, because this object may be destroyed while waiting.
QCoro::Task<void> CampaignRunStarter::writeAndOpen(std::optional<qint64> campaignId, CampaignStart::From from)
{
    if (isRunActive() || !campaignId)
        co_return;
    QPointer<CampaignRunStarter> self(this);
    const CampaignSender::Variant variant = m_variant;
    const CampaignSender::Access access = m_access;
    const QString prefix = m_consolePrefix;
    m_starting = true;
    Q_EMIT runStateChanged();
    std::unique_ptr<CampaignSender> sender;
    try {
        sender = co_await CampaignStart::prepare(*campaignId, from, variant, access);
    } catch (const std::exception &error) {
        // A failed prepare is only printed. sender stays empty, so no dialog opens, but m_starting
        // is still reset and runStateChanged fires so the buttons come back.
        Console::print(prefix + u" Error starting campaign: "_s + errorText(error));
    }
    // Screen gone: the run is dropped unstarted, and its campaign, stored "in_progress" with
    // no run behind it, offers the start again.
    if (!self)
        co_return;
    m_starting = false;
    if (sender) {
        Q_EMIT campaignStarted(sender->openingCampaign(), from == CampaignStart::From::FirstAddress);
        openSendingDialog(sender.release());
    }
    Q_EMIT runStateChanged();
}

void CampaignRunStarter::openSendingDialog(CampaignSender *sender)
{
    // Once released from the unique_ptr, the sender is owned by nobody and deletes itself after it
    // ends.
    connect(sender, &CampaignSender::ended, sender, &QObject::deleteLater);
    // This is emitted before the dialog is constructed, so the screen's connections are in place
    // before the dialog starts the run on its first show.
    Q_EMIT senderCreated(sender);
    connect(sender, &CampaignSender::ended, this, [this] {
        Q_EMIT runStateChanged();
        Q_EMIT runEnded();
    });
    // The dialog is parented to the screen and deletes itself when closed.
    auto *dialog = new CampaignSendingDialog(sender, m_screen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace quillora
