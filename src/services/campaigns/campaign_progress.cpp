/*
 * Turns a campaign's stored counters into what the card, the detail screen and the sending dialog
 * draw: a clamped bar ratio, a finished flag and a text line, each place with its own formula. The
 * button rules combine the stored status with CampaignRuns, so a campaign stored "in_progress"
 * counts as running only while this process holds a claim on it.
 */
#include "services/campaigns/campaign_progress.h"

#include "services/campaigns/campaign_runs.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

double fraction(qint64 part, qint64 total)
{
    // A total below 1 gives 0 instead of a division by zero; 3 of 6 gives 0.5.
    if (total < 1)
        return 0.0;
    return static_cast<double>(part) / static_cast<double>(total);
}

// Counters can pass the total: 7 of 6 gives 1.0 for the bar.
double clamped(double ratio) { return std::clamp(ratio, 0.0, 1.0); }

// One decimal: 0.5 becomes "50.0".
QString percent(double ratio) { return QString::number(ratio * 100.0, 'f', 1); }

} // namespace

// An address passed over by a do-not-write list is done with, as a delivered one is; so is a
// message handed over whole whose answer was lost, which is never sent again.
CampaignProgress CampaignProgress::forCard(const Campaign &campaign)
{
    // Unclamped share for the text only, without the unconfirmed: 2 sent, 1 skipped and 1
    // unconfirmed of 4 read "75.0%" while the bar is full and finished.
    const double ratio = fraction(campaign.sentCount + campaign.skippedCount, campaign.totalEmails);
    const qint64 doneWith = campaign.sentCount + campaign.skippedCount + campaign.unconfirmedCount;
    CampaignProgress progress;
    progress.ratio = clamped(fraction(doneWith, campaign.totalEmails));
    // Only an exact match marks the bar finished, and a total of 0 never does.
    progress.complete = campaign.totalEmails > 0 && doneWith == campaign.totalEmails;
    progress.sentLine = u"Отправлено: %1 из %2 (%3%)"_s.arg(campaign.sentCount).arg(campaign.totalEmails).arg(percent(ratio));
    return progress;
}

CampaignProgress CampaignProgress::forDetail(const Campaign &campaign)
{
    const CampaignProgress run = forRun(campaign.sentCount, campaign.failedCount, campaign.skippedCount, campaign.totalEmails,
                                        campaign.unconfirmedCount);
    CampaignProgress progress = run;
    // An empty campaign reads "(0%)" here, where the card, going through percent(), reads
    // "(0.0%)".
    const QString share = campaign.totalEmails < 1
        ? u"0"_s
        : percent(fraction(campaign.sentCount + campaign.skippedCount, campaign.totalEmails));
    progress.sentLine = u"Отправлено: %1 из %2 (%3%)"_s.arg(campaign.sentCount).arg(campaign.totalEmails).arg(share);
    return progress;
}

CampaignProgress CampaignProgress::forRun(qint64 sent, qint64 errors, qint64 skipped, qint64 total, qint64 unconfirmed)
{
    CampaignProgress progress;
    // Failures fill the bar but are left out of complete below: 4 sent and 1 failed of 5 give
    // ratio 1.0 with complete false, since 4 is not 5.
    progress.ratio = clamped(fraction(sent + errors + skipped + unconfirmed, total));
    // With a total of 0 and nothing counted this is true.
    progress.complete = sent + skipped + unconfirmed == total;
    // "Отправлено: 3/6 (100.0%)" for 3 sent and 3 skipped read as a contradiction: the line
    // says how many addresses are done with, then how they were handled.
    progress.sentLine = u"Обработано %1 из %2: отправлено %3, пропущено %4"_s.arg(sent + errors + skipped + unconfirmed)
                            .arg(total)
                            .arg(sent)
                            .arg(skipped);
    return progress;
}

QString CampaignProgress::countsLine(const Campaign &campaign)
{
    QString line = u"Ошибок: %1, Пропущено: %2"_s.arg(campaign.failedCount).arg(campaign.skippedCount);
    if (campaign.deferredCount > 0)
        line += waitingText(campaign.deferredCount);
    if (campaign.unconfirmedCount > 0)
        line += u", "_s + unconfirmedText(campaign.unconfirmedCount);
    return line;
}

QString CampaignProgress::waitingText(qint64 deferred) { return u", Ждут повторной попытки: %1"_s.arg(deferred); }

QString CampaignProgress::unconfirmedText(qint64 unconfirmed)
{
    return u"Переданы без ответа сервера: %1"_s.arg(unconfirmed);
}

bool CampaignProgress::showsProgress(const Campaign &campaign)
{
    // Any non-zero counter shows progress, whatever the status.
    return showsProgress(campaign.status) || campaign.sentCount > 0 || campaign.failedCount > 0
           || campaign.skippedCount > 0 || campaign.deferredCount > 0 || campaign.unconfirmedCount > 0;
}

bool CampaignProgress::showsProgress(const QString &status)
{
    return status == u"in_progress"_s || status == u"completed"_s;
}

bool CampaignProgress::offersStart(const QString &status) { return status == u"waiting"_s || status == u"draft"_s; }

bool CampaignProgress::isInProgress(const QString &status) { return status == u"in_progress"_s; }

bool CampaignProgress::offersStart(const Campaign &campaign)
{
    // An "in_progress" campaign with no claim in this process gets Start instead of Pause and
    // Stop, so the two sets of buttons never show together.
    return offersStart(campaign.status) || (isInProgress(campaign.status) && !offersPauseAndStop(campaign));
}

bool CampaignProgress::offersPauseAndStop(const Campaign &campaign)
{
    // Both must hold: the stored status and a claim held in this process's CampaignRuns.
    return isInProgress(campaign.status) && CampaignRuns::instance().isRunning(campaign.id);
}

} // namespace quillora
