/*
 * Runs one campaign send. start() takes a claim on the campaign, then run() loads the template and
 * SMTP server and the list's addresses. It drops repeats of one person and the addresses stored
 * outcomes already settle, and mails the rest one at a time with the campaign's interval between
 * messages. Each message's outcome is stored by folded address before the counters are written to
 * the campaign, so a later run can continue. Pause, stop, sign-out and server trouble are checked
 * between messages. The end writes "completed" or "waiting" and releases the claim.
 */
#include "services/campaigns/campaign_sender.h"

#include "models/smtp_server_model.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/log_text.h"
#include "platform/release_away.h"
#include "platform/work_slice.h"
#include "services/campaigns/campaign_progress.h"
#include "services/campaigns/campaign_runs.h"
#include "services/mail/distinct_recipients.h"
#include "services/mail/unsubscribe_link.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Whether a line holds a spam word in some case. A sending log is nearly all lines without one,
// each highlighted as it is shown: those go without a lower-cased copy and a search per word.
// It answers yes for every line the lower-cased search finds a word in.
bool mayMentionSpam(QStringView line)
{
    // Looks at every window of four characters; a line shorter than four never matches. "SPAM"
    // matches at its S, then P, A and M lower-cased.
    for (qsizetype at = 0; at + 4 <= line.size(); ++at) {
        const char16_t first = line[at].unicode();
        QStringView word;
        if (first == u's' || first == u'S')
            word = u"spam";
        else if (first == u'с' || first == u'С')
            word = u"спам";
        else
            continue;
        qsizetype matched = 1;
        // Only the first letter is tested in both cases; the rest are compared lower-cased, so
        // "sPaM" matches too. Only the two words spamRanges lower-cases its keywords to are looked
        // for.
        while (matched < 4 && line[at + matched].toLower() == word[matched])
            ++matched;
        if (matched == 4)
            return true;
    }
    return false;
}

// QTimer takes an int of milliseconds: a long interval is waited in slices of an hour.
constexpr qint64 kLongestSliceSeconds = 3600;

// "null" marks an address that has no stored id in the log line.
QString idText(const std::optional<qint64> &id) { return id ? QString::number(*id) : u"null"_s; }

} // namespace

CampaignSender::CampaignSender(Campaign opening, Variant variant, Access access, QObject *parent)
    : CampaignSender(std::move(opening), variant, std::move(access), CampaignRuns::Claim(), parent)
{
}

// The counters start from the campaign as opened, so a continued run adds to them. The account
// epoch taken here is what accountLeft later compares with.
CampaignSender::CampaignSender(Campaign opening, Variant variant, Access access, CampaignRuns::Claim claim,
                               QObject *parent)
    : QObject(parent), m_opening(std::move(opening)), m_written(m_opening), m_variant(variant), m_access(access),
      m_claim(std::move(claim)), m_sentCount(m_opening.sentCount), m_errorCount(m_opening.failedCount),
      m_skippedCount(m_opening.skippedCount), m_deferredCount(m_opening.deferredCount),
      m_unconfirmedCount(m_opening.unconfirmedCount),
      m_lastSentId(m_opening.lastSentId), m_accountEpoch(m_access.campaigns.accountEpoch())
{
}

// The claim goes with the object: a run taken down mid-way no longer holds its campaign.
CampaignSender::~CampaignSender() = default;

void CampaignSender::start()
{
    // A second start does nothing. A claim handed to the constructor is used; otherwise one is
    // asked for now, and an empty claim makes run() log the refusal and end.
    if (m_started)
        return;
    m_started = true;
    if (!m_claim)
        m_claim = CampaignRuns::instance().claim(m_opening.id);
    // Every coroutine step copies this pointer. After an await it asks ownerGone() and returns at
    // once when true, before touching any member.
    m_pacer = std::make_shared<SendPacer>(this);
    run();
}

void CampaignSender::togglePause()
{
    // Only takes effect at the send loop's next check, which then waits in holdWhilePaused.
    m_paused = !m_paused;
    Q_EMIT changed();
}

void CampaignSender::stop()
{
    // Before run() or after the end nothing changes and no signal is sent.
    if (!m_sending)
        return;
    m_sending = false;
    if (m_pacer)
        m_pacer->stop();
    Q_EMIT changed();
}

QString CampaignSender::logTimestamp(Clock::TimePoint moment)
{
    QString stamp = Clock::timestamp(moment);
    // Each 'T' in the clock's timestamp becomes a blank for the log prefix.
    stamp.replace(u'T', u' ');
    return stamp;
}

QString CampaignSender::logTimestamp() { return logTimestamp(Clock::now()); }

// Fifty box-drawing horizontal lines (U+2500).
QString CampaignSender::separatorLine() { return QString(50, QChar(0x2500)); }

bool CampaignSender::mentionsSpam(const QString &message, bool success)
{
    static const QStringList words = {u"spam"_s, u"спам"_s, u"suspicion of spam"_s, u"rejected as spam"_s,
                                      u"marked as spam"_s, u"junk"_s, u"bulk"_s, u"unsolicited"_s};
    // Substring search on the lower-cased message: "bulk" anywhere counts, on success as on
    // failure.
    const QString lower = message.toLower();
    for (const QString &word : words) {
        if (lower.contains(word))
            return true;
    }
    return !success && lower.contains(u"message rejected under suspicion of spam"_s);
}

QList<CampaignSender::Range> CampaignSender::spamRanges(const QString &line)
{
    static const QStringList keywords = {u"СПАМ"_s, u"SPAM"_s, u"spam"_s, u"спам"_s};
    // Lines with no candidate letter return without a lower-cased copy.
    if (!mayMentionSpam(line))
        return {};
    const QString lower = line.toLower();
    QList<Range> found;
    // The four keywords lower-case to two words, so every match is found twice; the pass below
    // keeps one of each.
    for (const QString &keyword : keywords) {
        const QString word = keyword.toLower();
        // Searching again from at + 1 also finds occurrences that overlap.
        for (qsizetype at = lower.indexOf(word); at >= 0; at = lower.indexOf(word, at + 1))
            found.append({at, word.size()});
    }
    // Stable, so equal starts keep keyword order.
    std::stable_sort(found.begin(), found.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    QList<Range> kept;
    qsizetype end = 0;
    // Greedy: a range is kept only if it starts at or after the end of the last one kept. "spam"
    // at 3 found twice gives end 7, and the second copy, starting at 3, is dropped.
    for (const Range &range : std::as_const(found)) {
        // Lower-casing can change a line's length; a range past the line's end is dropped.
        if (range.start < end || range.start + range.length > line.size())
            continue;
        kept.append(range);
        end = range.start + range.length;
    }
    return kept;
}

Campaign CampaignSender::continued(const Campaign &campaign, const QString &now)
{
    // Continuing keeps the counters and lastSentId; startedAt stays when set, otherwise it becomes
    // now.
    Campaign copy = campaign;
    copy.status = u"in_progress"_s;
    copy.startedAt = campaign.startedAt.value_or(now);
    return copy;
}

Campaign CampaignSender::restarted(const Campaign &campaign, const QString &now)
{
    Campaign copy = campaign;
    // Restarting zeroes every counter and forgets lastSentId and completedAt, so the next run
    // mails the whole list.
    copy.sentCount = 0;
    copy.failedCount = 0;
    copy.skippedCount = 0;
    copy.deferredCount = 0;
    copy.unconfirmedCount = 0;
    copy.lastSentId.reset();
    copy.status = u"in_progress"_s;
    copy.startedAt = now;
    copy.completedAt.reset();
    return copy;
}

void CampaignSender::addLog(const QString &text)
{
    // Made printable before it is stored, tested and emitted.
    const QString message = LogText::printable(text);
    m_lastAction = message;
    // In the List variant each message's block opens with a separator, put before sendOne's
    // "Отправка письма" line.
    if (m_variant == Variant::List && message.contains(u"Отправка письма"_s)) {
        m_logs.append(separatorLine());
        Q_EMIT lineAdded(m_logs.last());
    }
    m_logs.append(u"["_s + logTimestamp() + u"] "_s + message);
    Q_EMIT lineAdded(m_logs.last());
    Q_EMIT changed();
    // The stored line carries a timestamp; logged() gets the bare message.
    Q_EMIT logged(message);
}

void CampaignSender::finish()
{
    m_sending = false;
    m_ended = true;
    // Released before ended() is emitted, so a listener can claim the campaign again at once.
    m_claim.release();
    Q_EMIT changed();
    Q_EMIT ended();
}

QCoro::Task<void> CampaignSender::run()
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    m_sending = true;
    m_startTime = Clock::now();
    // The claim was refused at start(): nothing is loaded or written.
    if (!m_claim) {
        // Another run has this campaign: it alone counts and writes it.
        addLog(u"Ошибка: Кампания уже отправляется"_s);
        finish();
        co_return;
    }
    logOpening();

    // Stays Early when the inputs or addresses are missing, so writeEnd(false) stores "waiting".
    Ending ending = Ending::Early;
    std::optional<QString> failure;
    try {
        const std::optional<Inputs> inputs = co_await loadInputs();
        // Returning skips finish(): the object is gone, and its destructor has released the claim.
        if (pacer->ownerGone())
            co_return;
        if (inputs) {
            QList<EmailAddress> addresses = co_await loadAddresses();
            if (pacer->ownerGone())
                co_return;
            if (!addresses.isEmpty()) {
                QList<Recipient> recipients = co_await planRecipients(addresses);
                if (pacer->ownerGone())
                    co_return;
                ending = co_await sendAll(*inputs, recipients);
                if (pacer->ownerGone())
                    co_return;
                ReleaseAway::drop(std::move(recipients));
                logSummary(ending);
            }
            ReleaseAway::drop(std::move(addresses));
        }
        // An early end leaves the campaign "waiting", not "in_progress" with no run behind it.
        co_await writeEnd(ending == Ending::Completed);
        if (pacer->ownerGone())
            co_return;
    } catch (const std::exception &error) {
        if (pacer->ownerGone())
            co_return;
        // The text is kept and logged after the handler, since co_await is not allowed inside a
        // catch block.
        failure = errorText(error);
    }
    if (failure) {
        addLog(u"Критическая ошибка: "_s + *failure);
        // One more try to store what went out, so the campaign is left to be continued; the
        // store that just failed may well fail again, and then the error above says it all.
        try {
            co_await writeEnd(false);
        } catch (const std::exception &) {
        }
        if (pacer->ownerGone())
            co_return;
    }
    finish();
}

void CampaignSender::logOpening()
{
    addLog(u"Начало отправки кампании: "_s + m_opening.name);
    if (m_lastSentId)
        addLog(u"Продолжение с email ID: "_s + QString::number(*m_lastSentId));
}

QCoro::Task<std::optional<CampaignSender::Inputs>> CampaignSender::loadInputs()
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    addLog(u"Получение данных кампании..."_s);
    // Both are fetched before either is checked, so the log shows both results.
    const std::optional<EmailTemplate> emailTemplate = co_await m_access.templates.getTemplateById(m_opening.templateId);
    if (pacer->ownerGone())
        co_return std::nullopt;
    addLog(u"Получен шаблон письма: "_s + (emailTemplate ? emailTemplate->name : u"не найден"_s));
    const std::optional<SmtpServer> server = co_await m_access.smtpServers.getSmtpServerById(m_opening.smtpServerId);
    if (pacer->ownerGone())
        co_return std::nullopt;
    addLog(u"Получен SMTP сервер: "_s + (server ? server->name : u"не найден"_s));
    if (!emailTemplate) {
        addLog(u"Ошибка: Шаблон письма не найден"_s);
        co_return std::nullopt;
    }
    if (!server) {
        addLog(u"Ошибка: SMTP сервер не найден"_s);
        co_return std::nullopt;
    }
    co_return Inputs{*emailTemplate, *server};
}

QCoro::Task<QList<EmailAddress>> CampaignSender::loadAddresses()
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    addLog(u"Получение списка email адресов..."_s);
    QList<EmailAddress> addresses;
    if (m_opening.emailGroupId) {
        // With no group the campaign goes to every stored address.
        addresses = co_await m_access.emailGroups.getEmailsByGroupId(*m_opening.emailGroupId);
        if (pacer->ownerGone())
            co_return addresses;
        addLog(u"Получено %1 email адресов из группы"_s.arg(addresses.size()));
    } else {
        addresses = co_await m_access.emailGroups.getAllEmailAddresses();
        if (pacer->ownerGone())
            co_return addresses;
        addLog(u"Получено %1 email адресов из всех адресов"_s.arg(addresses.size()));
    }
    // The raw count for now; planRecipients replaces it with the number of distinct people.
    m_totalEmails = addresses.size();
    m_addressesLoaded = true;
    Q_EMIT changed();
    // An empty list makes run() skip sending and store "waiting".
    if (addresses.isEmpty())
        addLog(u"Нет email адресов для отправки"_s);
    co_return addresses;
}

QCoro::Task<QList<CampaignSender::Recipient>> CampaignSender::planRecipients(const QList<EmailAddress> &addresses)
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    QStringList emails;
    emails.reserve(addresses.size());
    for (const EmailAddress &address : addresses)
        emails.append(address.email);
    const DistinctRecipients distinct = co_await DistinctRecipients::away(std::move(emails));
    if (pacer->ownerGone())
        co_return {};
    // Repeat indices point into emails, which keeps the order of addresses.
    for (const DistinctRecipients::Repeat &repeat : distinct.repeats)
        addLog(DistinctRecipients::repeatLine(addresses.at(repeat.index).email, addresses.at(repeat.firstIndex).email));
    // The campaign goes to people: a person written several ways is counted once.
    m_totalEmails = distinct.kept.size();
    Q_EMIT changed();

    QHash<QString, Outcome> outcomes = co_await m_access.outcomes.outcomesOf(m_opening);
    if (pacer->ownerGone())
        co_return {};
    // Only decides whether the "Продолжение" line is logged.
    const bool continuing = !outcomes.isEmpty() || m_lastSentId;
    if (outcomes.isEmpty() && m_lastSentId) {
        // Left by a version that kept only the last address attempted, in id order: the
        // addresses up to it were attempted. Written down once, so that from now on every
        // member not yet attempted is mailed, whatever its id.
        const qint64 after = *m_lastSentId;
        addLog(u"Фильтрация email адресов по последнему отправленному ID: "_s + QString::number(after));
        QList<CampaignOutcomeDao::Entry> attempted;
        for (const qsizetype index : distinct.kept) {
            const EmailAddress &address = addresses.at(index);
            // An address without an id counts as 0, so it counts as attempted whenever the stored
            // id is 0 or more.
            if (address.id.value_or(0) <= after) {
                const QString folded = EmailAddress::fold(address.email);
                outcomes.insert(folded, Outcome::Attempted);
                attempted.append({folded, Outcome::Attempted});
            }
        }
        // Written before sending, so the next run finds rows and skips this branch.
        co_await m_access.outcomes.record(m_opening, attempted);
        if (pacer->ownerGone())
            co_return {};
    } else if (!outcomes.isEmpty()) {
        // The stored rows are the truth; counters written after them may lag one message
        // behind a process that was killed in between.
        const bool fromRows = std::none_of(outcomes.cbegin(), outcomes.cend(),
                                           [](Outcome outcome) { return outcome == Outcome::Attempted; });
        if (fromRows) {
            // Recounted from the rows: {Sent, Sent, Deferred} gives sent 2, deferred 1 and 0 for
            // the rest.
            m_sentCount = m_errorCount = m_skippedCount = m_deferredCount = m_unconfirmedCount = 0;
            for (const Outcome outcome : std::as_const(outcomes))
                ++counterOf(outcome);
            Q_EMIT changed();
        }
    }

    // Named, not a temporary of the co_await (see DistinctRecipients::away).
    QFuture<QList<Recipient>> working =
        QtConcurrent::run([addresses, kept = distinct.kept, outcomes] { return recipientsOf(addresses, kept, outcomes); });
    QList<Recipient> recipients = co_await working;
    if (pacer->ownerGone())
        co_return {};
    if (continuing)
        addLog(u"Продолжение с %1 оставшихся email адресов"_s.arg(recipients.size()));
    co_return recipients;
}

QList<CampaignSender::Recipient> CampaignSender::recipientsOf(const QList<EmailAddress> &addresses,
                                                              const QList<qsizetype> &kept,
                                                              const QHash<QString, Outcome> &outcomes)
{
    QList<Recipient> recipients;
    recipients.reserve(kept.size());
    // Keeps the distinct order. Settled addresses are left out; the others carry their earlier
    // outcome for countOutcome.
    for (const qsizetype index : kept) {
        Recipient recipient{addresses.at(index), EmailAddress::fold(addresses.at(index).email), std::nullopt};
        if (const auto found = outcomes.constFind(recipient.folded); found != outcomes.cend()) {
            if (CampaignOutcomeDao::settles(*found))
                continue;
            recipient.earlier = *found;
        }
        recipients.append(std::move(recipient));
    }
    return recipients;
}

QCoro::Task<bool> CampaignSender::holdWhilePaused()
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    addLog(u"Отправка приостановлена..."_s);
    // Polls every kPauseCheck until resumed or stopped.
    while (m_paused && m_sending) {
        co_await pacer->wait(kPauseCheck);
        if (pacer->ownerGone())
            co_return false;
    }
    // Stopped while paused: the caller ends as stopped, not resumed.
    if (!m_sending)
        co_return false;
    addLog(u"Отправка возобновлена"_s);
    co_return true;
}

QCoro::Task<CampaignSender::Ending> CampaignSender::sendAll(const Inputs &inputs, const QList<Recipient> &recipients)
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    // Read once per run; later changes to the list apply at the next run.
    const DoNotWriteFilter doNotWrite = co_await DoNotWriteFilter::load();
    if (pacer->ownerGone())
        co_return Ending::Stopped;

    const qsizetype count = recipients.size();
    addLog(u"Начало отправки %1 писем..."_s.arg(count));
    // Skipped addresses are written with the next message's outcome, or at the end.
    QList<CampaignOutcomeDao::Entry> unwritten;
    WorkSlice slice;
    bool stopped = false;
    bool unsettled = false;
    for (qsizetype i = 0; i < count && !stopped; ++i) {
        // Checked before each address. After a sign-out the run ends as Stopped, and writeEnd
        // refuses the write as well.
        if (accountLeft())
            co_return Ending::Stopped;
        if (!m_sending) {
            stopped = true;
            break;
        }
        if (m_paused) {
            const bool goOn = co_await holdWhilePaused();
            if (pacer->ownerGone())
                co_return Ending::Stopped;
            if (!goOn) {
                stopped = true;
                break;
            }
        }

        const Recipient &recipient = recipients.at(i);
        if (skipDoNotWrite(doNotWrite, recipient)) {
            // Skips are batched and stored with the next message's outcome, saving a write per
            // skipped address.
            unwritten.append({recipient.folded, Outcome::Skipped});
            // A list passed over by the thousand must not freeze the window: Pause and Stop
            // stay clickable.
            if (slice.isSpent()) {
                co_await slice.yield();
                if (pacer->ownerGone())
                    co_return Ending::Stopped;
            }
            continue;
        }

        const SendResult result = co_await sendOne(inputs, recipient, i + 1, count);
        if (pacer->ownerGone())
            co_return Ending::Stopped;
        const Outcome outcome = account(recipient, result);
        // One deferred outcome is enough to end as Unsettled, not Completed.
        unsettled = unsettled || !CampaignOutcomeDao::settles(outcome);
        unwritten.append({recipient.folded, outcome});
        // Advanced for failures too: it marks the last address attempted.
        if (recipient.address.id)
            m_lastSentId = recipient.address.id;
        // Outcome rows are written before the counters, so after a kill the rows are ahead, never
        // behind.
        co_await writeOutcomes(unwritten);
        if (pacer->ownerGone())
            co_return Ending::Stopped;

        using Disposition = SendResult::Disposition;
        // Only consecutive Deferred results count; any other result resets the run to 0.
        m_deferralsInRow = result.disposition == Disposition::Deferred ? m_deferralsInRow + 1 : 0;
        // These stops come after the outcome is stored: LoginRefused and ServerUnavailable counted
        // the address as Deferred, TooLarge as Failed.
        if (result.disposition == Disposition::LoginRefused) {
            stopForServer(u"Сервер отказал во входе: "_s + LogText::printable(result.message)
                          + u". Отправка остановлена, кампания ждёт продолжения: проверьте логин и пароль SMTP "
                            "сервера и продолжите её с места остановки"_s);
            co_return Ending::Unavailable;
        }
        if (result.disposition == Disposition::ServerUnavailable || result.disposition == Disposition::TooLarge) {
            stopForServer(u"Сервер недоступен: "_s + LogText::printable(result.message)
                          + u". Отправка остановлена, кампанию можно продолжить позже"_s);
            co_return Ending::Unavailable;
        }
        if (m_deferralsInRow >= kDeferralsInRowToStop) {
            stopForServer(u"Сервер недоступен: %1 временные ошибки подряд. Отправка остановлена, кампанию можно "
                          "продолжить позже"_s.arg(m_deferralsInRow));
            co_return Ending::Unavailable;
        }

        // No wait after the last address.
        if (i + 1 < count) {
            addLog(u"Ожидание %1 секунд перед следующей отправкой..."_s.arg(m_opening.sendInterval));
            co_await waitInterval(pacer);
            if (pacer->ownerGone())
                co_return Ending::Stopped;
        }
        // Only a real send restarts the slice; skipped addresses spend it until it yields.
        slice.restart();
    }
    // The skips after the last message, or before a stop, are written here.
    if (!unwritten.isEmpty()) {
        co_await writeOutcomes(unwritten);
        if (pacer->ownerGone())
            co_return Ending::Stopped;
    }
    // A user stop takes precedence over unsettled addresses.
    if (stopped) {
        addLog(u"Отправка остановлена пользователем"_s);
        co_return Ending::Stopped;
    }
    // Not Completed, so writeEnd(false) leaves the campaign "waiting" for a later retry.
    if (unsettled) {
        addLog(u"Адресов для повторной попытки: %1; кампанию можно продолжить позже"_s.arg(m_deferredCount));
        co_return Ending::Unsettled;
    }
    co_return Ending::Completed;
}

void CampaignSender::stopForServer(const QString &message)
{
    addLog(message);
    // m_sending goes false without stop(), so the pacer is not stopped here; the signal carries
    // the same text.
    m_sending = false;
    Q_EMIT changed();
    Q_EMIT serverUnavailable(message);
}

void CampaignSender::logSummary(Ending ending)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_startTime);
    // A clock that went backwards reads 0 seconds.
    const qint64 seconds = std::max<qint64>(0, elapsed.count());
    // Stopped for the server, the campaign is not done with: it waits to be continued.
    if (ending == Ending::Unavailable)
        addLog(u"Отправка остановлена через %1 секунд, кампания ждёт продолжения"_s.arg(seconds));
    else
        addLog(u"Кампания завершена за %1 секунд"_s.arg(seconds));
    addLog(u"Успешно отправлено: %1"_s.arg(m_sentCount));
    addLog(u"Ошибок: %1"_s.arg(m_errorCount));
    if (m_unconfirmedCount > 0)
        addLog(CampaignProgress::unconfirmedText(m_unconfirmedCount));
}

QCoro::Task<SendResult> CampaignSender::sendOne(const Inputs &inputs, const Recipient &recipient, qsizetype position,
                                                qsizetype count)
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    const EmailAddress &address = recipient.address;
    m_currentEmail = address.email;
    Q_EMIT changed();
    addLog(u"Отправка письма %1/%2 на %3 (ID: %4)"_s.arg(position).arg(count).arg(address.email, idText(address.id)));
    SendResult result;
    try {
        const SmtpServer &server = inputs.server;
        const SmtpServerModel model(server.host, server.port, server.username, server.password, server.encryption,
                                    server.fromEmail, server.fromName);
        addLog(u"Вызов EmailService для отправки письма..."_s);
        // Each recipient gets their own unsubscribe link in place of the marker.
        const QString body =
            UnsubscribeLink::replaceMarker(inputs.emailTemplate.htmlContent, UnsubscribeLink::forEmail(address.email));
        result = co_await m_emailService.send(body, model, inputs.emailTemplate.subject, address.email);
        if (pacer->ownerGone())
            co_return result;
        addLog(u"Результат отправки: "_s + (result.success ? u"УСПЕХ"_s : u"ОШИБКА"_s));
    } catch (const std::exception &error) {
        // Nothing went out: a failure of this address alone.
        result.success = false;
        result.message = errorText(error);
        // Refused is counted as Failed in account().
        result.disposition = SendResult::Disposition::Refused;
    }
    co_return result;
}

CampaignSender::Outcome CampaignSender::account(const Recipient &recipient, const SendResult &result)
{
    const EmailAddress &address = recipient.address;
    using Disposition = SendResult::Disposition;
    // LoginRefused, Deferred and ServerUnavailable defer the address, Delivered sends it,
    // Unconfirmed settles it, and Refused and TooLarge fail it.
    switch (result.disposition) {
    case Disposition::LoginRefused:
        // Nothing is wrong with the address: the account is.
        countOutcome(recipient, Outcome::Deferred);
        addLog(u"Сервер отказал во входе (логин или пароль SMTP сервера): "_s + LogText::printable(result.message)
               + u" — письмо на "_s + address.email + u" не отправлено, адрес будет повторён при продолжении"_s);
        return Outcome::Deferred;
    case Disposition::Deferred:
    case Disposition::ServerUnavailable:
        countOutcome(recipient, Outcome::Deferred);
        addLog(u"⏳ Временная ошибка отправки на "_s + address.email + u": "_s + result.message
               + u" — адрес будет повторён при продолжении"_s);
        return Outcome::Deferred;
    case Disposition::Delivered:
        countOutcome(recipient, Outcome::Sent);
        classify(address, true, result.message);
        return Outcome::Sent;
    case Disposition::Unconfirmed:
        // Neither sent nor failed: it may have arrived. Not a spam suspect either, for no
        // answer came to say so.
        countOutcome(recipient, Outcome::Unconfirmed);
        addLog(u"Письмо на "_s + address.email + u" передано серверу целиком, но ответ не получен ("_s
               + LogText::printable(result.message) + u"): повторно не отправляется"_s);
        return Outcome::Unconfirmed;
    case Disposition::Refused:
    case Disposition::TooLarge:
        break;
    }
    countOutcome(recipient, Outcome::Failed);
    classify(address, false, result.message);
    return Outcome::Failed;
}

void CampaignSender::countOutcome(const Recipient &recipient, Outcome outcome)
{
    // A retried address leaves the deferred count: deferred 3 with a retry delivered becomes
    // deferred 2 and sent plus one.
    if (recipient.earlier == Outcome::Deferred)
        --m_deferredCount;
    ++counterOf(outcome);
    Q_EMIT changed();
}

qint64 &CampaignSender::counterOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Sent:
        return m_sentCount;
    case Outcome::Failed:
        return m_errorCount;
    case Outcome::Skipped:
        return m_skippedCount;
    case Outcome::Unconfirmed:
        return m_unconfirmedCount;
    case Outcome::Deferred:
    // Attempted has no counter of its own; the recount in planRecipients runs only when no row is
    // Attempted.
    case Outcome::Attempted:
        break;
    }
    return m_deferredCount;
}

bool CampaignSender::skipDoNotWrite(const DoNotWriteFilter &filter, const Recipient &recipient)
{
    const DoNotWriteFilter::Verdict verdict = filter.verdict(recipient.address.email);
    if (verdict == DoNotWriteFilter::Verdict::Send)
        return false;
    // Settled like a sent address, so a continuation does not check and count it again.
    countOutcome(recipient, Outcome::Skipped);
    // Moves lastSentId on like a sent address.
    if (recipient.address.id)
        m_lastSentId = recipient.address.id;
    addLog(DoNotWriteFilter::skipLine(verdict, recipient.address.email));
    return true;
}

void CampaignSender::classify(const EmailAddress &address, bool success, const QString &message)
{
    // The Detail variant logs plain success or failure and keeps no spam count.
    if (m_variant == Variant::Detail) {
        if (success)
            addLog(u"✓ Успешно отправлено на "_s + address.email);
        else
            addLog(u"✗ Ошибка отправки на "_s + address.email + u": "_s + message);
        return;
    }

    // Counted by account(): a message the server took is sent, spam words or not; the spam
    // count is a share of the sent and failed ones.
    const QString warning = u"\u26A0\uFE0F "_s;
    // Success stays counted as sent; spam only raises the separate spam count.
    const bool spam = mentionsSpam(message, success);
    if (spam) {
        m_spamCount += 1;
        Q_EMIT changed();
    }
    if (success && spam) {
        addLog(warning + u"Письмо попало в спам: "_s + address.email);
        addLog(warning + u"Письмо попало в спам на "_s + address.email);
    } else if (success) {
        addLog(u"✓ Успешно отправлено на "_s + address.email);
    } else if (spam) {
        addLog(warning + u"Письмо возможно попало в спам: "_s + address.email);
        addLog(warning + u"Письмо возможно попало в спам на "_s + address.email + u": "_s + message);
    } else {
        addLog(u"✗ Ошибка отправки на "_s + address.email + u": "_s + message);
    }
}

QCoro::Task<void> CampaignSender::writeOutcomes(QList<CampaignOutcomeDao::Entry> &entries)
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    // The caller's list is emptied before the write, so the next batch starts fresh.
    const QList<CampaignOutcomeDao::Entry> batch = std::exchange(entries, {});
    co_await m_access.outcomes.record(m_opening, batch);
    if (pacer->ownerGone())
        co_return;
    // Counters go after the rows, keeping the rows ahead.
    co_await writeProgress();
}

Campaign CampaignSender::progressRecord() const
{
    Campaign campaign = m_opening;
    campaign.sentCount = m_sentCount;
    campaign.failedCount = m_errorCount;
    campaign.skippedCount = m_skippedCount;
    campaign.deferredCount = m_deferredCount;
    campaign.unconfirmedCount = m_unconfirmedCount;
    // The people the list holds now, once it was read: a group may have grown or shrunk
    // since the campaign was made, and the cards count against this.
    if (m_addressesLoaded)
        campaign.totalEmails = m_totalEmails;
    // Without an address attempted in this run, the opening's value is kept.
    campaign.lastSentId = m_lastSentId ? m_lastSentId : m_opening.lastSentId;
    return campaign;
}

bool CampaignSender::accountLeft()
{
    // True only while the account the run began under is still signed in.
    if (m_access.campaigns.holdsAccount(m_accountEpoch))
        return false;
    // The campaign's id may be another account's campaign by now: nothing more is written,
    // and nothing more is sent on behalf of an account that signed out.
    if (m_sending) {
        addLog(u"Аккаунт сменился: отправка остановлена, ход кампании не сохранён"_s);
        stop();
    }
    return true;
}

QCoro::Task<void> CampaignSender::writeProgress()
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    if (accountLeft())
        co_return;
    Campaign campaign = progressRecord();
    campaign.updatedAt = Clock::timestamp();
    co_await m_access.campaigns.updateCampaignOf(m_accountEpoch, campaign);
    if (pacer->ownerGone())
        co_return;
    // m_written changes only after the store accepted the write.
    m_written = campaign;
    Q_EMIT campaignWritten(campaign);
}

QCoro::Task<void> CampaignSender::writeEnd(bool everyAddressHandled)
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    // From the counters, not the last write: after a failed write they are one message ahead.
    Campaign campaign = progressRecord();
    const QString now = Clock::timestamp();
    // Any early end, a stop, unsettled addresses or server trouble leaves "waiting".
    campaign.status = everyAddressHandled ? u"completed"_s : u"waiting"_s;
    if (everyAddressHandled)
        campaign.completedAt = now;
    campaign.updatedAt = now;
    // Tested after the record is built and before anything is written.
    if (accountLeft())
        co_return;
    co_await m_access.campaigns.updateCampaignOf(m_accountEpoch, campaign);
    if (pacer->ownerGone())
        co_return;
    m_written = campaign;
    Q_EMIT campaignWritten(campaign);
}

QCoro::Task<void> CampaignSender::waitInterval(const std::shared_ptr<SendPacer> &pacer)
{
    // Waited in slices of at most an hour: 9000 s gives 3600, 3600 and 1800. An interval of 0 or
    // less waits not at all.
    for (qint64 left = m_opening.sendInterval; left > 0; left -= kLongestSliceSeconds) {
        const std::chrono::seconds slice(std::min(left, kLongestSliceSeconds));
        co_await pacer->wait(slice);
        if (pacer->ownerGone())
            co_return;
    }
}

} // namespace quillora
