#pragma once

#include "data/campaign_dao.h"
#include "data/campaign_outcome_dao.h"
#include "data/email_group_dao.h"
#include "data/email_template_dao.h"
#include "data/smtp_server_dao.h"
#include "models/campaign.h"
#include "models/email_address.h"
#include "models/email_template.h"
#include "models/smtp_server.h"
#include "platform/clock.h"
#include "services/campaigns/campaign_runs.h"
#include "services/unsubscribe/do_not_write_filter.h"
#include "services/mail/email_service.h"
#include "services/mail/send_pacer.h"
#include "services/mail/send_result.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillora {

// One run of one campaign: loads its template, server and addresses, passes over the
// addresses an earlier run settled, mails each person once (spellings that fold alike are one
// person) with the campaign's interval between messages, and writes what each address came
// to (CampaignOutcomeDao) and the counters after every message.
// An address is settled when it was delivered, refused for good, passed over by a
// do-not-write list, or handed over whole with its answer lost (it may have arrived: nobody
// gets it twice). A temporary failure (a 4xx reply, a time-out, a connection lost before the
// message was handed over) leaves the address for a continuation; three in a row, or one
// failure of the server itself (no connection, TLS, the login refused), stop the run as
// "Остановить" does, with serverUnavailable(). A run that settled every address marks the
// campaign "completed"; any other end leaves it "waiting" with its counters.
// Only one run of a campaign goes at a time in the process: a run whose campaign is held by
// another (CampaignRuns) sends and writes nothing. The run belongs to this object, not to
// the dialog that shows it: closing the dialog only stops the run, which then finishes the
// message under way (and the wait after it), takes the end-of-run steps and emits ended().
// An owner that wants the object gone afterwards connects ended() to deleteLater().
class CampaignSender : public QObject {
    Q_OBJECT
public:
    // The two sending dialogs count differently: the list's dialog also tests every result
    // for spam words and draws a separator before each message's lines.
    enum class Variant { Detail, List };
    Q_ENUM(Variant)

    struct Access {
        CampaignDao campaigns;
        EmailTemplateDao templates;
        SmtpServerDao smtpServers;
        EmailGroupDao emailGroups;
        CampaignOutcomeDao outcomes;
    };

    static constexpr std::chrono::milliseconds kPauseCheck{100};
    // Temporary failures in a row that stop the run.
    static constexpr int kDeferralsInRowToStop = 3;

    // The campaign as the opening screen stored it just before (status "in_progress").
    CampaignSender(Campaign opening, Variant variant, Access access = {}, QObject *parent = nullptr);
    // With the claim on the campaign that was taken before it was written for this run.
    CampaignSender(Campaign opening, Variant variant, Access access, CampaignRuns::Claim claim,
                   QObject *parent = nullptr);
    ~CampaignSender() override;

    // Starts the run without waiting for it; a second call does nothing. When another run
    // holds the campaign, this one logs so and ends at once.
    void start();
    void togglePause();
    // The run ends at its next check; the message under way is still counted and written.
    void stop();

    Variant variant() const { return m_variant; }
    const Campaign &openingCampaign() const { return m_opening; }
    bool hasStarted() const { return m_started; }
    bool isSending() const { return m_sending; }
    bool isPaused() const { return m_paused; }
    // The loop has returned; no second run is ever made by this object.
    bool hasEnded() const { return m_ended; }
    qint64 sentCount() const { return m_sentCount; }
    qint64 errorCount() const { return m_errorCount; }
    qint64 spamCount() const { return m_spamCount; }
    // Addresses passed over because a do-not-write list holds them.
    qint64 skippedCount() const { return m_skippedCount; }
    // Addresses that failed for now and wait for a continuation.
    qint64 deferredCount() const { return m_deferredCount; }
    qint64 unconfirmedCount() const { return m_unconfirmedCount; }
    qint64 totalEmails() const { return m_totalEmails; }
    std::optional<qint64> lastSentId() const { return m_lastSentId; }
    QString currentEmail() const { return m_currentEmail; }
    QString lastAction() const { return m_lastAction; }
    const QStringList &logs() const { return m_logs; }
    // The campaign as the run last wrote it (the opening one before the first write).
    const Campaign &lastWritten() const { return m_written; }

    // Date and time with a blank between them and fractional seconds:
    // 2025-03-07 14:05:09.123, with three more digits when the microseconds are not zero.
    static QString logTimestamp(Clock::TimePoint moment);
    static QString logTimestamp();
    // The separator line the list's dialog puts before each message's lines.
    static QString separatorLine();
    // Whether a send result's message speaks of spam (the list's classification).
    static bool mentionsSpam(const QString &message, bool success);

    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Range &other) const = default;
    };
    // The spam words of a log line to draw in red, in order and without overlaps.
    static QList<Range> spamRanges(const QString &line);

    // The campaign written before a continuation: "in_progress", startedAt kept or now.
    static Campaign continued(const Campaign &campaign, const QString &now);
    // The campaign written before a restart from the first address: counters 0, no last sent
    // address, "in_progress", startedAt now, completedAt empty.
    static Campaign restarted(const Campaign &campaign, const QString &now);

Q_SIGNALS:
    // Something shown changed: redraw.
    void changed();
    // A line was appended to logs() (a stamped message or a separator).
    void lineAdded(const QString &line);
    // Every log message, without its time stamp.
    void logged(const QString &message);
    // Every campaign the run wrote.
    void campaignWritten(const quillora::Campaign &campaign);
    // The server cannot be used now and the run stopped: the text for a red message bar.
    void serverUnavailable(const QString &message);
    void ended();

private:
    using Outcome = CampaignOutcomeDao::Outcome;

    struct Inputs {
        EmailTemplate emailTemplate;
        SmtpServer server;
    };
    // One person to mail, at the first spelling met, with what an earlier run left of it.
    struct Recipient {
        EmailAddress address;
        QString folded;
        std::optional<Outcome> earlier;
    };
    enum class Ending {
        Completed,   // every address settled
        Unsettled,   // the list went through; some addresses wait for another try
        Stopped,     // "Остановить" or the dialog closed
        Unavailable, // the server could not be used
        Early,       // no template, server or address
    };

    QCoro::Task<void> run();
    void logOpening();
    QCoro::Task<std::optional<Inputs>> loadInputs();
    QCoro::Task<QList<EmailAddress>> loadAddresses();
    // The list to mail: one entry per person, without those an earlier run settled.
    QCoro::Task<QList<Recipient>> planRecipients(const QList<EmailAddress> &addresses);
    // The recipients at the kept positions, without those the outcomes settle; pure, so it
    // runs on a thread of the pool.
    static QList<Recipient> recipientsOf(const QList<EmailAddress> &addresses, const QList<qsizetype> &kept,
                                         const QHash<QString, Outcome> &outcomes);
    QCoro::Task<Ending> sendAll(const Inputs &inputs, const QList<Recipient> &recipients);
    // Holds while paused; false when the run was stopped meanwhile.
    QCoro::Task<bool> holdWhilePaused();
    QCoro::Task<SendResult> sendOne(const Inputs &inputs, const Recipient &recipient, qsizetype position,
                                    qsizetype count);
    // Counts and logs a result; the outcome to keep for the address.
    Outcome account(const Recipient &recipient, const SendResult &result);
    // Stored outcomes first, then the counters: the outcomes decide whom a continuation mails.
    QCoro::Task<void> writeOutcomes(QList<CampaignOutcomeDao::Entry> &entries);
    // True once the account the run started in is no longer loaded; the run is then stopped.
    bool accountLeft();
    QCoro::Task<void> writeProgress();
    // The end-of-run write: the run's counters under "completed" or "waiting".
    QCoro::Task<void> writeEnd(bool everyAddressHandled);
    Campaign progressRecord() const;
    QCoro::Task<void> waitInterval(const std::shared_ptr<SendPacer> &pacer);
    // Counts and logs an address a do-not-write list holds; true when it is not to be mailed.
    bool skipDoNotWrite(const DoNotWriteFilter &filter, const Recipient &recipient);
    void countOutcome(const Recipient &recipient, Outcome outcome);
    qint64 &counterOf(Outcome outcome);
    void classify(const EmailAddress &address, bool success, const QString &message);
    void stopForServer(const QString &message);
    void logSummary(Ending ending);
    void addLog(const QString &message);
    void finish();

    Campaign m_opening;
    Campaign m_written;
    Variant m_variant;
    Access m_access;
    EmailService m_emailService;
    std::shared_ptr<SendPacer> m_pacer;
    CampaignRuns::Claim m_claim;

    bool m_started = false;
    bool m_sending = false;
    bool m_paused = false;
    bool m_ended = false;
    qint64 m_sentCount = 0;
    qint64 m_errorCount = 0;
    qint64 m_spamCount = 0;
    qint64 m_skippedCount = 0;
    qint64 m_deferredCount = 0;
    qint64 m_unconfirmedCount = 0;
    int m_deferralsInRow = 0;
    qint64 m_totalEmails = 0;
    bool m_addressesLoaded = false;
    std::optional<qint64> m_lastSentId;
    // The account the run started in; its writes are stored only while it is loaded.
    quint64 m_accountEpoch = 0;
    QString m_currentEmail;
    QString m_lastAction;
    QStringList m_logs;
    Clock::TimePoint m_startTime{};
};

} // namespace quillora
