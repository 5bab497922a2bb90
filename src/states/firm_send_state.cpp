/*
 * Supplies the send loop shared by the firm-sending screens. sendToFirms() walks a list of firms
 * and passes over those without an address, repeated recipients and do-not-write entries. It sends
 * to the rest one at a time through a server from chooseServer() and counts each outcome.
 * Subclasses choose the message through composeMessage() and receive per-firm statuses through
 * firmStatusChanged(), which does nothing here. After each await, the shared pacer tells the loop
 * whether the owner is gone or a stop was asked, and it supplies the pause between messages.
 */
#include "states/firm_send_state.h"

#include "platform/app_error.h"
#include "platform/work_slice.h"
#include "services/mail/distinct_recipients.h"
#include "services/unsubscribe/do_not_write_filter.h"
#include "services/mail/email_service.h"

#include <QHash>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QString number(qint64 value) { return QString::number(value); }

} // namespace

FirmSendState::FirmSendState(QObject *parent)
    : SendScreenState(parent)
{
}

QCoro::Task<void> FirmSendState::loadGroups()
{
    QPointer<FirmSendState> self(this);
    // An error from the read is not caught here and reaches the caller.
    QList<FirmGroup> groups = co_await m_firmDao.getAllGroupsWithCounts();
    if (self)
        m_firmGroups = std::move(groups);
}

void FirmSendState::setPauseText(const QString &text)
{
    if (text == m_pauseText)
        return;
    m_pauseText = text;
    Q_EMIT changed();
}

void FirmSendState::addLog(const QString &message)
{
    // A line holding both "Отправка на" and "через", the per-firm send line, is preceded by a rule
    // of 50 horizontal line characters to separate firms in the log.
    if (message.contains(u"Отправка на"_s) && message.contains(u"через"_s))
        appendLogLine(QString(50, QChar(0x2500)));
    SendScreenState::addLog(message);
}

int FirmSendState::pauseSeconds(const QString &text)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    // Text that is not a whole number, e.g. "" or "1.5", falls back to kDefaultPauseSeconds.
    return ok ? seconds : kDefaultPauseSeconds;
}

bool FirmSendState::looksLikeSpam(const QString &message)
{
    static const QStringList signs{u"spam"_s,
                                   u"спам"_s,
                                   u"suspicion of spam"_s,
                                   u"rejected as spam"_s,
                                   u"marked as spam"_s,
                                   u"junk"_s,
                                   u"bulk"_s,
                                   u"unsolicited"_s,
                                   u"message rejected under suspicion of spam"_s};
    const QString lower = message.toLower();
    // A sign found anywhere in the lowered reply counts, e.g. "550 Bulk mail refused" matches
    // "bulk".
    return std::any_of(signs.begin(), signs.end(), [&lower](const QString &sign) { return lower.contains(sign); });
}

QList<std::pair<qsizetype, qsizetype>> FirmSendState::spamHighlights(const QString &line)
{
    static const QStringList words{u"СПАМ"_s, u"SPAM"_s, u"spam"_s, u"спам"_s};
    QList<std::pair<qsizetype, qsizetype>> hits;
    for (const QString &word : words) {
        for (qsizetype at = line.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = line.indexOf(word, at + 1, Qt::CaseInsensitive))
            hits.append({at, word.size()});
    }
    // Sorting by start, then length, and dropping any hit that starts inside the last kept one
    // leaves non-overlapping ranges. For example, "SPAM" is found by all four words at the same
    // start, and only one of those hits is kept.
    std::sort(hits.begin(), hits.end());
    QList<std::pair<qsizetype, qsizetype>> kept;
    for (const auto &hit : hits) {
        if (!kept.isEmpty() && hit.first < kept.last().first + kept.last().second)
            continue;
        kept.append(hit);
    }
    return kept;
}

void FirmSendState::firmStatusChanged(qsizetype, FirmStatus) {}

QCoro::Task<void> FirmSendState::sendToFirms(std::shared_ptr<SendPacer> pacer, QList<Firm> firms, int pauseSeconds)
{
    // The counters reset at the start of each run, so the summary covers only this list.
    m_sent = m_errors = m_spam = m_skipped = 0;
    Q_EMIT progressChanged();
    const DoNotWriteFilter filter = co_await DoNotWriteFilter::load();
    if (pacer->ownerGone())
        co_return;
    const qsizetype total = firms.size();
    // One message per person: a firm whose address is another spelling of an earlier firm's
    // is passed over.
    QStringList emails;
    for (const Firm &firm : std::as_const(firms))
        emails.append(firm.email.value_or(QString()).trimmed());
    // Repeats are worked out before the loop so each one is known by position, and repeats pairs
    // each later index with the index of its first spelling.
    const DistinctRecipients distinct = co_await DistinctRecipients::away(emails);
    if (pacer->ownerGone())
        co_return;
    QHash<qsizetype, qsizetype> repeatOf;
    for (const DistinctRecipients::Repeat &repeat : distinct.repeats)
        repeatOf.insert(repeat.index, repeat.firstIndex);
    QRandomGenerator random = QRandomGenerator::securelySeeded();
    // Set when a server refused the login: the send stops after that message.
    std::optional<QString> loginRefusedBy;
    // Firms passed over (no address, a do-not-write list) cost no send and no pause: without
    // a turn for the event loop now and then, a long run of them would hold the window.
    WorkSlice slice;
    // i counts from 1 for the "(i/total)" log line, while firm and status positions use i - 1.
    for (qsizetype i = 1; i <= total; ++i) {
        if (slice.isSpent()) {
            co_await slice.yield();
            if (pacer->ownerGone())
                co_return;
        }
        const Firm &firm = firms.at(i - 1);
        // Stop is checked before each firm, so a stop asked during a pause takes effect before the
        // next send.
        if (pacer->stopRequested()) {
            if (pacer->ownerGone())
                co_return;
            addLog(u"Отправка прервана пользователем."_s);
            break;
        }
        const QString email = firm.email.value_or(QString()).trimmed();
        if (email.isEmpty()) {
            addLog(u"✗ Пропущено: Фирма '"_s + firm.name + u"' не имеет email адреса."_s);
            firmStatusChanged(i - 1, FirmStatus::Skipped);
            continue;
        }
        if (const auto repeat = repeatOf.constFind(i - 1); repeat != repeatOf.cend()) {
            addLog(DistinctRecipients::repeatLine(email, emails.at(*repeat)));
            firmStatusChanged(i - 1, FirmStatus::Skipped);
            continue;
        }
        if (const DoNotWriteFilter::Verdict verdict = filter.verdict(email); verdict != DoNotWriteFilter::Verdict::Send) {
            // Only do-not-write entries raise m_skipped. Firms without an address and repeats are
            // marked Skipped but not counted.
            ++m_skipped;
            firmStatusChanged(i - 1, FirmStatus::Skipped);
            Q_EMIT progressChanged();
            addLog(DoNotWriteFilter::skipLine(verdict, email));
            continue;
        }
        const SmtpServer server = chooseServer(random);
        addLog(u"("_s + number(i) + u"/"_s + number(total) + u") Отправка на "_s + email + u" (Фирма: "_s + firm.name
               + u") через "_s + server.name + u"..."_s);
        firmStatusChanged(i - 1, FirmStatus::Sending);
        try {
            const Message message = composeMessage(firm, email);
            EmailService service;
            const SendResult result = co_await service.send(message.body, modelFor(server), message.subject, email);
            if (pacer->ownerGone())
                co_return;
            const QString reply = result.message;
            const bool spam = looksLikeSpam(reply);
            const bool sent = result.success;
            // A refused login is noted, but this message's result is still counted and logged
            // before the loop stops below.
            if (result.disposition == SendResult::Disposition::LoginRefused)
                loginRefusedBy = server.name;
            FirmStatus status = FirmStatus::Error;
            QString line;
            if (sent && spam) {
                status = FirmStatus::Spam;
                line = u"⚠️ Письмо возможно попало в спам: "_s + email;
            } else if (sent) {
                status = FirmStatus::Sent;
                line = u"✓ Успешно отправлено на "_s + email;
            } else if (spam) {
                status = FirmStatus::Spam;
                line = u"⚠️ Письмо возможно попало в спам на "_s + email + u": "_s + reply;
            } else {
                line = u"✗ Ошибка отправки на "_s + email + u": "_s + reply;
            }
            // Each attempted firm raises exactly one of m_sent, m_spam or m_errors, and a
            // delivered message whose reply looks like spam counts as spam, not as sent.
            ++(status == FirmStatus::Sent ? m_sent : status == FirmStatus::Spam ? m_spam : m_errors);
            firmStatusChanged(i - 1, status);
            Q_EMIT progressChanged();
            addLog(line);
        } catch (const std::exception &error) {
            if (pacer->ownerGone())
                co_return;
            ++m_errors;
            firmStatusChanged(i - 1, FirmStatus::Error);
            Q_EMIT progressChanged();
            addLog(u"✗ Критическая ошибка при отправке на "_s + email + u": "_s + errorText(error));
        }
        // Progress is set only after an attempted firm and covers every position up to it, e.g.
        // attempting firm 3 of 10 after two skips gives 0.3.
        m_progress = double(i) / double(total);
        Q_EMIT progressChanged();
        if (loginRefusedBy) {
            // Every next message through that account would be refused alike.
            addLog(SendResult::loginRefusedStopLine(*loginRefusedBy));
            break;
        }
        // The wait is m_second times the pause seconds, and the owner's presence is checked once
        // the wait returns.
        co_await pacer->wait(m_second * pauseSeconds);
        if (pacer->ownerGone())
            co_return;
    }
    QString summary = u"Рассылка завершена. Успешно: "_s + number(m_sent) + u", Ошибки: "_s + number(m_errors)
        + u", В спам: "_s + number(m_spam);
    // The skipped figure appears only when at least one firm was held back by the do-not-write
    // filter.
    if (m_skipped > 0)
        summary += u", Пропущено: "_s + number(m_skipped);
    addLog(summary);
}

} // namespace quillora
