#pragma once

#include "models/campaign.h"

#include <QString>

namespace quillora {

// The progress a campaign card, the campaign detail screen and the sending dialog show: the
// bar's fill, whether the bar is drawn as finished (green) and the "Отправлено" line. The
// three places count differently on purpose, so each has its own rule.
class CampaignProgress {
public:
    double ratio = 0.0;     // 0 … 1 for the bar; clamped, the counters can outgrow the total
    bool complete = false;  // green bar instead of blue
    QString sentLine;

    // Addresses skipped by a do-not-write list count as done with, in the bar and in the
    // percentage, so a finished run reads 100 %; the numbers shown stay sent and total.
    // Messages handed over whole without an answer (unconfirmed) are done with for the bar
    // and its finished state, but not counted in the percentage of sent ones.
    // The list card: (sent + skipped + unconfirmed) / total for the bar, (sent + skipped) /
    // total for the percentage; "(0.0%)" when the total is 0.
    static CampaignProgress forCard(const Campaign &campaign);
    // The detail screen: (sent + failed + skipped + unconfirmed) / total for the bar,
    // (sent + skipped) / total for the percentage; "(0%)" when the total is 0.
    static CampaignProgress forDetail(const Campaign &campaign);
    // The sending dialog's counters of a run, the bar counted as on the detail screen; the
    // line reads "Обработано " + (sent + failed + skipped + unconfirmed) + " из " + total +
    // ": отправлено " + sent + ", пропущено " + skipped (the failures and the unconfirmed have
    // lines of their own).
    static CampaignProgress forRun(qint64 sent, qint64 errors, qint64 skipped, qint64 total, qint64 unconfirmed = 0);

    // "Ошибок: " + failed + ", Пропущено: " + skipped, then waitingText() while some
    // addresses wait for another try, and unconfirmedText() after ", " while some messages
    // were handed over without an answer.
    static QString countsLine(const Campaign &campaign);
    // ", Ждут повторной попытки: " + the number.
    static QString waitingText(qint64 deferred);
    // "Переданы без ответа сервера: " + the number: neither sent nor failed.
    static QString unconfirmedText(qint64 unconfirmed);
    // Whether the card and the detail screen draw the progress and the counters: always
    // while running or completed, and for any other status once a run has counted something
    // (a stopped run leaves the campaign "waiting" with its counters).
    static bool showsProgress(const Campaign &campaign);

    // The statuses that show a progress bar ("in_progress", "completed").
    static bool showsProgress(const QString &status);
    // The statuses offered "Начать отправку" ("waiting", and "draft" which is treated alike).
    static bool offersStart(const QString &status);
    static bool isInProgress(const QString &status);
    // "Начать отправку" for those statuses, and for a campaign stored "in_progress" that no
    // run of this process is sending: the process that ran it was closed or killed, and the
    // campaign can only be continued or restarted.
    static bool offersStart(const Campaign &campaign);
    // "Пауза" and "Остановить": a campaign that a run of this process is sending.
    static bool offersPauseAndStop(const Campaign &campaign);
};

} // namespace quillora
