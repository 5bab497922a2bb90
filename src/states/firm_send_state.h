#pragma once

#include "data/firm_dao.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "states/send_screen_state.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <utility>

namespace quillora {

// What the two sends to firms share: the firm groups, the pause field, the counters of sent,
// failed, spam-suspected and skipped messages, and the run over a list of firms (skip without
// an address or with one on a do-not-write list, a randomly chosen ticked server, the result
// classed, the pause after each attempt, the summary). A subclass gathers the firms and
// writes each firm's message.
class FirmSendState : public SendScreenState {
    Q_OBJECT
public:
    static constexpr int kDefaultPauseSeconds = 2;

    enum class FirmStatus { NotSent, Sending, Sent, Spam, Error, Skipped };
    Q_ENUM(FirmStatus)

    explicit FirmSendState(QObject *parent = nullptr);

    const QList<FirmGroup> &firmGroups() const { return m_firmGroups; }

    QString pauseText() const { return m_pauseText; }
    void setPauseText(const QString &text);

    int sentCount() const { return m_sent; }
    int errorCount() const { return m_errors; }
    int spamCount() const { return m_spam; }
    // Firms whose address is on a do-not-write list.
    int skippedCount() const { return m_skipped; }

    // Adds the separator line before the line that announces a message.
    void addLog(const QString &message) override;

    // Whole seconds from the field; blanks around the digits and a sign are allowed, anything
    // else gives the default.
    static int pauseSeconds(const QString &text);
    // Whether a send result's message suggests the message went to spam.
    static bool looksLikeSpam(const QString &message);
    // Stretches (start, length) of a log line to draw in bold red: every "spam" or "спам" in
    // any letter case, overlaps dropped.
    static QList<std::pair<qsizetype, qsizetype>> spamHighlights(const QString &line);

    // One pause unit in place of a second; tests shorten it.
    void setSecondForTesting(std::chrono::milliseconds second) { m_second = second; }

protected:
    struct Message {
        QString subject;
        QString body;
    };

    QCoro::Task<void> loadGroups() override;

    // The message for one firm at the moment it is sent; may throw, which counts as a failed
    // send of that firm.
    virtual Message composeMessage(const Firm &firm, const QString &email) = 0;
    // The firm at position (from 0) of the run's list changed its status.
    virtual void firmStatusChanged(qsizetype position, FirmStatus status);

    // Counters to 0, the do-not-write lists read, then every firm in turn until the list ends
    // or the run is stopped, and the summary line. Throws AppError when no server is ticked at a pick. The caller asks
    // pacer->ownerGone() when it resumes: the loop returns early once the state is gone.
    QCoro::Task<void> sendToFirms(std::shared_ptr<SendPacer> pacer, QList<Firm> firms, int pauseSeconds);

    FirmDao m_firmDao;
    QList<FirmGroup> m_firmGroups;
    QString m_pauseText = QString::number(kDefaultPauseSeconds);

private:
    int m_sent = 0;
    int m_errors = 0;
    int m_spam = 0;
    int m_skipped = 0;
    std::chrono::milliseconds m_second{1000};
};

} // namespace quillora
