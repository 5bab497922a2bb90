#include "services/campaigns/campaign_sender.h"

#include "models/smtp_server_model.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "services/campaigns/campaign_runs.h"
#include "services/mail/unsubscribe_link.h"

#include <QPointer>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// QTimer takes an int of milliseconds: a long interval is waited in slices of an hour.
constexpr qint64 kLongestSliceSeconds = 3600;

QString idText(const std::optional<qint64> &id) { return id ? QString::number(*id) : u"null"_s; }

} // namespace

CampaignSender::CampaignSender(Campaign opening, Variant variant, Access access, QObject *parent)
    : CampaignSender(std::move(opening), variant, std::move(access), CampaignRuns::Claim(), parent)
{
}

CampaignSender::CampaignSender(Campaign opening, Variant variant, Access access, CampaignRuns::Claim claim,
                               QObject *parent)
    : QObject(parent), m_opening(std::move(opening)), m_written(m_opening), m_variant(variant), m_access(access),
      m_claim(std::move(claim)), m_sentCount(m_opening.sentCount), m_errorCount(m_opening.failedCount),
      m_skippedCount(m_opening.skippedCount), m_lastSentId(m_opening.lastSentId)
{
}

// The claim goes with the object: a run taken down mid-way no longer holds its campaign.
CampaignSender::~CampaignSender() = default;

void CampaignSender::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_claim)
        m_claim = CampaignRuns::instance().claim(m_opening.id);
    m_pacer = std::make_shared<SendPacer>(this);
    run();
}

void CampaignSender::togglePause()
{
    m_paused = !m_paused;
    Q_EMIT changed();
}

void CampaignSender::stop()
{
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
    stamp.replace(u'T', u' ');
    return stamp;
}

QString CampaignSender::logTimestamp() { return logTimestamp(Clock::now()); }

QString CampaignSender::separatorLine() { return QString(50, QChar(0x2500)); }

bool CampaignSender::mentionsSpam(const QString &message, bool success)
{
    static const QStringList words = {u"spam"_s, u"спам"_s, u"suspicion of spam"_s, u"rejected as spam"_s,
                                      u"marked as spam"_s, u"junk"_s, u"bulk"_s, u"unsolicited"_s};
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
    const QString lower = line.toLower();
    QList<Range> found;
    for (const QString &keyword : keywords) {
        const QString word = keyword.toLower();
        for (qsizetype at = lower.indexOf(word); at >= 0; at = lower.indexOf(word, at + 1))
            found.append({at, word.size()});
    }
    std::stable_sort(found.begin(), found.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    QList<Range> kept;
    qsizetype end = 0;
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
    Campaign copy = campaign;
    copy.status = u"in_progress"_s;
    copy.startedAt = campaign.startedAt.value_or(now);
    return copy;
}

Campaign CampaignSender::restarted(const Campaign &campaign, const QString &now)
{
    Campaign copy = campaign;
    copy.sentCount = 0;
    copy.failedCount = 0;
    copy.skippedCount = 0;
    copy.lastSentId.reset();
    copy.status = u"in_progress"_s;
    copy.startedAt = now;
    copy.completedAt.reset();
    return copy;
}

void CampaignSender::addLog(const QString &message)
{
    m_lastAction = message;
    if (m_variant == Variant::List && message.contains(u"Отправка письма"_s)) {
        m_logs.append(separatorLine());
        Q_EMIT lineAdded(m_logs.last());
    }
    m_logs.append(u"["_s + logTimestamp() + u"] "_s + message);
    Q_EMIT lineAdded(m_logs.last());
    Q_EMIT changed();
    Q_EMIT logged(message);
}

void CampaignSender::finish()
{
    m_sending = false;
    m_ended = true;
    m_claim.release();
    Q_EMIT changed();
    Q_EMIT ended();
}

QCoro::Task<void> CampaignSender::run()
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    m_sending = true;
    m_startTime = Clock::now();
    if (!m_claim) {
        // Another run has this campaign: it alone counts and writes it.
        addLog(u"Ошибка: Кампания уже отправляется"_s);
        finish();
        co_return;
    }
    addLog(u"Начало отправки кампании: "_s + m_opening.name);
    if (m_lastSentId)
        addLog(u"Продолжение с email ID: "_s + QString::number(*m_lastSentId));

    bool everyAddressHandled = false;
    std::optional<QString> failure;
    try {
        addLog(u"Получение данных кампании..."_s);
        const std::optional<EmailTemplate> emailTemplate = co_await m_access.templates.getTemplateById(m_opening.templateId);
        if (pacer->ownerGone())
            co_return;
        addLog(u"Получен шаблон письма: "_s + (emailTemplate ? emailTemplate->name : u"не найден"_s));
        const std::optional<SmtpServer> server = co_await m_access.smtpServers.getSmtpServerById(m_opening.smtpServerId);
        if (pacer->ownerGone())
            co_return;
        addLog(u"Получен SMTP сервер: "_s + (server ? server->name : u"не найден"_s));
        // An early end leaves the campaign "waiting", not "in_progress" with no run behind it.
        if (!emailTemplate) {
            addLog(u"Ошибка: Шаблон письма не найден"_s);
            co_await writeEnd(false);
            if (pacer->ownerGone())
                co_return;
            finish();
            co_return;
        }
        if (!server) {
            addLog(u"Ошибка: SMTP сервер не найден"_s);
            co_await writeEnd(false);
            if (pacer->ownerGone())
                co_return;
            finish();
            co_return;
        }

        addLog(u"Получение списка email адресов..."_s);
        QList<EmailAddress> addresses;
        if (m_opening.emailGroupId) {
            addresses = co_await m_access.emailGroups.getEmailsByGroupId(*m_opening.emailGroupId);
            if (pacer->ownerGone())
                co_return;
            addLog(u"Получено %1 email адресов из группы"_s.arg(addresses.size()));
        } else {
            addresses = co_await m_access.emailGroups.getAllEmailAddresses();
            if (pacer->ownerGone())
                co_return;
            addLog(u"Получено %1 email адресов из всех адресов"_s.arg(addresses.size()));
        }
        m_totalEmails = addresses.size();
        Q_EMIT changed();
        if (addresses.isEmpty()) {
            addLog(u"Нет email адресов для отправки"_s);
            co_await writeEnd(false);
            if (pacer->ownerGone())
                co_return;
            finish();
            co_return;
        }

        if (m_lastSentId) {
            // The addresses come in id order, so "after the last one attempted" is every
            // higher id. Looking the id up by position instead would start over from the
            // first address when that address was deleted meanwhile, or when it was the last
            // one, and send the whole list a second time.
            const qint64 after = *m_lastSentId;
            addLog(u"Фильтрация email адресов по последнему отправленному ID: "_s + QString::number(after));
            QList<EmailAddress> left;
            std::copy_if(addresses.cbegin(), addresses.cend(), std::back_inserter(left),
                         [after](const EmailAddress &address) { return address.id.value_or(0) > after; });
            addresses = std::move(left);
            addLog(u"Продолжение с %1 оставшихся email адресов"_s.arg(addresses.size()));
        }

        const DoNotWriteFilter doNotWrite = co_await DoNotWriteFilter::load();
        if (pacer->ownerGone())
            co_return;

        const qsizetype count = addresses.size();
        addLog(u"Начало отправки %1 писем..."_s.arg(count));
        bool stopped = false;
        for (qsizetype i = 0; i < count; ++i) {
            if (!m_sending) {
                stopped = true;
                break;
            }
            if (m_paused) {
                addLog(u"Отправка приостановлена..."_s);
                while (m_paused && m_sending) {
                    co_await pacer->wait(kPauseCheck);
                    if (pacer->ownerGone())
                        co_return;
                }
                if (!m_sending) {
                    stopped = true;
                    break;
                }
                addLog(u"Отправка возобновлена"_s);
            }

            if (skipDoNotWrite(doNotWrite, addresses.at(i)))
                continue;
            co_await sendOne(*emailTemplate, *server, addresses.at(i), i + 1, count);
            if (pacer->ownerGone())
                co_return;
            // Delivered, refused or failed, the address was attempted: a continuation goes on
            // after it, so nobody is mailed twice and no failure is counted twice.
            if (addresses.at(i).id)
                m_lastSentId = addresses.at(i).id;
            co_await writeProgress();
            if (pacer->ownerGone())
                co_return;

            if (i + 1 < count) {
                addLog(u"Ожидание %1 секунд перед следующей отправкой..."_s.arg(m_opening.sendInterval));
                co_await waitInterval(pacer);
                if (pacer->ownerGone())
                    co_return;
            }
        }
        if (stopped)
            addLog(u"Отправка остановлена пользователем"_s);

        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_startTime);
        addLog(u"Кампания завершена за %1 секунд"_s.arg(std::max<qint64>(0, elapsed.count())));
        addLog(u"Успешно отправлено: %1"_s.arg(m_sentCount));
        addLog(u"Ошибок: %1"_s.arg(m_errorCount));
        everyAddressHandled = !stopped;
        co_await writeEnd(everyAddressHandled);
        if (pacer->ownerGone())
            co_return;
    } catch (const std::exception &error) {
        if (pacer->ownerGone())
            co_return;
        failure = errorText(error);
    }
    if (failure) {
        addLog(u"Критическая ошибка: "_s + *failure);
        // One more try to store what went out, so the campaign is left to be continued; the
        // store that just failed may well fail again, and then the error above says it all.
        try {
            co_await writeEnd(everyAddressHandled);
        } catch (const std::exception &) {
        }
        if (pacer->ownerGone())
            co_return;
    }
    finish();
}

QCoro::Task<void> CampaignSender::sendOne(const EmailTemplate &emailTemplate, const SmtpServer &server,
                                          const EmailAddress &address, qsizetype position, qsizetype count)
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    m_currentEmail = address.email;
    Q_EMIT changed();
    addLog(u"Отправка письма %1/%2 на %3 (ID: %4)"_s.arg(position).arg(count).arg(address.email, idText(address.id)));
    try {
        const SmtpServerModel model(server.host, server.port, server.username, server.password, server.encryption,
                                    server.fromEmail, server.fromName);
        addLog(u"Вызов EmailService для отправки письма..."_s);
        const QString body =
            UnsubscribeLink::replaceMarker(emailTemplate.htmlContent, UnsubscribeLink::forEmail(address.email));
        const RecordMap result = co_await m_emailService.sendEmail(body, model, emailTemplate.subject, address.email);
        if (pacer->ownerGone())
            co_return;
        const Value *flag = result.find(u"success"_s);
        const bool success = flag && flag->isBool() && flag->toBool();
        const Value *text = result.find(u"message"_s);
        const QString message = text && text->isString() ? text->toString() : QString();
        addLog(u"Результат отправки: "_s + (success ? u"УСПЕХ"_s : u"ОШИБКА"_s));
        classify(address, success, message);
    } catch (const std::exception &error) {
        if (pacer->ownerGone())
            co_return;
        m_errorCount += 1;
        Q_EMIT changed();
        addLog(u"✗ Ошибка отправки на "_s + address.email + u": "_s + errorText(error));
    }
}

bool CampaignSender::skipDoNotWrite(const DoNotWriteFilter &filter, const EmailAddress &address)
{
    const DoNotWriteFilter::Verdict verdict = filter.verdict(address.email);
    if (verdict == DoNotWriteFilter::Verdict::Send)
        return false;
    // Handled like a sent address, so a continuation does not check and count it again; the
    // next progress write stores it.
    m_skippedCount += 1;
    m_lastSentId = address.id;
    Q_EMIT changed();
    addLog(DoNotWriteFilter::skipLine(verdict, address.email));
    return true;
}

void CampaignSender::classify(const EmailAddress &address, bool success, const QString &message)
{
    if (m_variant == Variant::Detail) {
        if (success) {
            m_sentCount += 1;
            Q_EMIT changed();
            addLog(u"✓ Успешно отправлено на "_s + address.email);
        } else {
            m_errorCount += 1;
            Q_EMIT changed();
            addLog(u"✗ Ошибка отправки на "_s + address.email + u": "_s + message);
        }
        return;
    }

    const QString warning = u"\u26A0\uFE0F "_s;
    const bool spam = mentionsSpam(message, success);
    if (success) {
        if (spam) {
            m_spamCount += 1;
            Q_EMIT changed();
            addLog(warning + u"Письмо попало в спам: "_s + address.email);
            addLog(warning + u"Письмо попало в спам на "_s + address.email);
        } else {
            m_sentCount += 1;
            Q_EMIT changed();
            addLog(u"✓ Успешно отправлено на "_s + address.email);
        }
    } else if (spam) {
        // Refused, whatever the reason: counted as failed, where it is stored.
        m_errorCount += 1;
        Q_EMIT changed();
        addLog(warning + u"Письмо возможно попало в спам: "_s + address.email);
        addLog(warning + u"Письмо возможно попало в спам на "_s + address.email + u": "_s + message);
    } else {
        m_errorCount += 1;
        Q_EMIT changed();
        addLog(u"✗ Ошибка отправки на "_s + address.email + u": "_s + message);
    }
}

Campaign CampaignSender::progressRecord() const
{
    Campaign campaign = m_opening;
    campaign.sentCount = m_sentCount;
    campaign.failedCount = m_errorCount;
    campaign.skippedCount = m_skippedCount;
    campaign.lastSentId = m_lastSentId ? m_lastSentId : m_opening.lastSentId;
    return campaign;
}

QCoro::Task<void> CampaignSender::writeProgress()
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    Campaign campaign = progressRecord();
    campaign.updatedAt = Clock::timestamp();
    co_await m_access.campaigns.updateCampaign(campaign);
    if (pacer->ownerGone())
        co_return;
    m_written = campaign;
    Q_EMIT campaignWritten(campaign);
}

QCoro::Task<void> CampaignSender::writeEnd(bool everyAddressHandled)
{
    const std::shared_ptr<SendPacer> pacer = m_pacer;
    // From the counters, not the last write: after a failed write they are one message ahead.
    Campaign campaign = progressRecord();
    const QString now = Clock::timestamp();
    campaign.status = everyAddressHandled ? u"completed"_s : u"waiting"_s;
    if (everyAddressHandled)
        campaign.completedAt = now;
    campaign.updatedAt = now;
    co_await m_access.campaigns.updateCampaign(campaign);
    if (pacer->ownerGone())
        co_return;
    m_written = campaign;
    Q_EMIT campaignWritten(campaign);
}

QCoro::Task<void> CampaignSender::waitInterval(const std::shared_ptr<SendPacer> &pacer)
{
    for (qint64 left = m_opening.sendInterval; left > 0; left -= kLongestSliceSeconds) {
        const std::chrono::seconds slice(std::min(left, kLongestSliceSeconds));
        co_await pacer->wait(slice);
        if (pacer->ownerGone())
            co_return;
    }
}

} // namespace quillora
