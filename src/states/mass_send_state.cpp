/*
 * Runs a bulk send of one HTML template to the addresses of one e-mail group. loadGroups,
 * selectGroup, attachFile, clearFile and setIgnoreBad set the inputs, and each of the last four
 * emits changed only when the state moves. startSending reads the group's addresses and passes
 * over repeated spellings. It filters the rest through the do-not-write lists, counting skips by
 * reason, then sends each kept address through a server from chooseServer with a pause between
 * messages. The run is bracketed by beginRun and endRun, and after every suspension it checks
 * pacer->ownerGone() and returns at once when it is set.
 */
#include "states/mass_send_state.h"

#include "models/value.h"
#include "platform/app_error.h"
#include "platform/release_away.h"
#include "platform/work_slice.h"
#include "services/unsubscribe/do_not_write_filter.h"
#include "services/mail/distinct_recipients.h"
#include "services/mail/email_service.h"
#include "services/mail/unsubscribe_link.h"

#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {
QString number(qint64 value) { return QString::number(value); }
} // namespace

MassSendState::MassSendState(QObject *parent)
    : SendScreenState(parent)
{
}

QCoro::Task<void> MassSendState::loadGroups()
{
    // The state may be destroyed while the DAO query is pending, so the loaded list is stored only
    // if the guard still points at it.
    QPointer<MassSendState> self(this);
    QList<EmailGroup> groups = co_await m_groupDao.getAllEmailGroups();
    if (self)
        m_groups = std::move(groups);
}

void MassSendState::selectGroup(std::optional<qsizetype> index)
{
    // A missing, negative or too large index clears the selection, e.g. index 3 with three groups
    // loaded; otherwise the group is copied out of m_groups, so a later reload leaves the
    // selection as it was.
    if (index && *index >= 0 && *index < m_groups.size())
        m_selectedGroup = m_groups.at(*index);
    else
        m_selectedGroup.reset();
    Q_EMIT changed();
}

void MassSendState::attachFile(const QString &path)
{
    // Only the last path component becomes the shown name, e.g. "/home/u/offer.pdf" gives
    // "offer.pdf"; the full path is kept for reading the file.
    const QString name = QFileInfo(path).fileName();
    m_attachedFile = AttachedFile{name, path};
    // Assigning a one-element list drops any earlier attachment, so at most one file goes with the
    // send.
    m_attachments = {EmailAttachment::fromFile(path, EmailAttachment::Disposition::Inline, name)};
    Q_EMIT changed();
    addLog(u"Выбран файл: "_s + name);
}

void MassSendState::clearFile()
{
    m_attachedFile.reset();
    m_attachments.clear();
    Q_EMIT changed();
    addLog(u"Файл удален"_s);
}

void MassSendState::reportFileError(const QString &error)
{
    // The same text goes to the log and to the user as a notice.
    const QString text = u"Ошибка при выборе файла: "_s + error;
    addLog(text);
    Q_EMIT notice(text);
}

void MassSendState::setIgnoreBad(bool ignore)
{
    // Setting the current value again emits nothing, so views are not refreshed for no change.
    if (ignore == m_ignoreBad)
        return;
    m_ignoreBad = ignore;
    Q_EMIT changed();
}

QCoro::Task<void> MassSendState::startSending()
{
    // A press while a run is under way is ignored rather than starting a second one.
    if (m_running)
        co_return;
    // Checked before beginRun, so a missing field leaves no run started and no need to call
    // endRun.
    if (!m_selectedGroup || !m_selectedTemplate || m_selectedServers.isEmpty() || m_subject.isEmpty()) {
        Q_EMIT notice(u"Пожалуйста, заполните все поля и выберите хотя бы один SMTP-сервер."_s);
        co_return;
    }

    // The pacer returned here is what the whole run polls for stop requests and the owner's
    // destruction, and what it waits on between messages.
    const std::shared_ptr<SendPacer> pacer = beginRun();
    addLog(u"Начало массовой рассылки..."_s);
    try {
        // A group without an id is looked up as id 0.
        QList<EmailAddress> addresses = co_await m_groupDao.getEmailsByGroupId(m_selectedGroup->id.value_or(0));
        if (pacer->ownerGone())
            co_return;
        addLog(u"Найдено "_s + number(addresses.size()) + u" адресов для отправки."_s);

        QList<QString> sendList;
        if (!addresses.isEmpty()) {
            addLog(u"Проверка адресов по базам: ЧС, БЭД_ЕМАЙЛ и Отписки..."_s);
            // The skip counters restart for this run and the view is told at once, before the
            // filter lists load.
            m_blacklistSkips = m_badSkips = m_unsubscribeSkips = 0;
            Q_EMIT progressChanged();
            // The do-not-write lists are loaded once per run and consulted for every address
            // below.
            const DoNotWriteFilter filter = co_await DoNotWriteFilter::load();
            if (pacer->ownerGone())
                co_return;
            bool interrupted = false;
            QStringList emails;
            for (const EmailAddress &address : std::as_const(addresses))
                emails.append(address.email);
            // One message per person: spellings of one address after the first are passed over.
            const DistinctRecipients distinct = co_await DistinctRecipients::away(emails);
            if (pacer->ownerGone())
                co_return;
            // Each passed-over address is logged next to the first spelling it repeats.
            for (const DistinctRecipients::Repeat &repeat : distinct.repeats)
                addLog(DistinctRecipients::repeatLine(emails.at(repeat.index), emails.at(repeat.firstIndex)));
            // Whenever the slice is spent the loop suspends on slice.yield() and, on resuming,
            // checks ownerGone again, since the object may have been destroyed meanwhile.
            WorkSlice slice;
            for (const qsizetype index : distinct.kept) {
                if (slice.isSpent()) {
                    co_await slice.yield();
                    if (pacer->ownerGone())
                        co_return;
                }
                // The kept indices refer to emails, which was filled from addresses in the same
                // order, so the index picks the matching record.
                const EmailAddress &address = addresses.at(index);
                // A stop during checking ends the run in the interrupted branch below, before
                // anything is sent and without the closing summary.
                if (pacer->stopRequested()) {
                    interrupted = true;
                    break;
                }
                const QString email = address.email;
                DoNotWriteFilter::Verdict verdict = filter.verdict(email, m_ignoreBad);
                // The address's own blacklist flag overrides whatever the filter decided, even a
                // Send given under ignoreBad.
                if (address.isBlacklisted)
                    verdict = DoNotWriteFilter::Verdict::Blacklisted;
                switch (verdict) {
                case DoNotWriteFilter::Verdict::Send:
                    // A bad address that got through only because of the ignore flag is sent, but
                    // a warning line is logged for it.
                    if (m_ignoreBad && filter.isBadAddress(email))
                        addLog(u"⚠ Игнорируется БЭД: "_s + email + u" — отправляется (флаг ИГНОРИРОВАТЬ БЭД включён)"_s);
                    sendList.append(email);
                    // continue skips the progress signal and skip line below, which are meant only
                    // for excluded addresses.
                    continue;
                case DoNotWriteFilter::Verdict::Blacklisted:
                    ++m_blacklistSkips;
                    break;
                case DoNotWriteFilter::Verdict::BadAddress:
                    ++m_badSkips;
                    break;
                case DoNotWriteFilter::Verdict::Unsubscribed:
                    ++m_unsubscribeSkips;
                    break;
                }
                Q_EMIT progressChanged();
                addLog(DoNotWriteFilter::skipLine(verdict, email));
            }
            // Stopped mid-check: the run ends here and no summary line is logged.
            if (interrupted) {
                if (pacer->ownerGone())
                    co_return;
                addLog(u"Отправка прервана пользователем во время проверки."_s);
                endRun();
                co_return;
            }
            if (skippedTotal() > 0)
                addLog(u"Исключено всего: "_s + number(skippedTotal()) + u" адресов (ЧС: "_s + number(m_blacklistSkips)
                       + u", БЭД: "_s + number(m_badSkips) + u", Отписки: "_s + number(m_unsubscribeSkips) + u")."_s);
            addLog(u"Готово к отправке: "_s + number(sendList.size()) + u" адресов."_s);
        }
        // The address records are not used after this point; only the plain sendList goes on to
        // the sending loop.
        ReleaseAway::drop(std::move(addresses));
        // Reached both for an empty group and when every address was excluded.
        if (sendList.isEmpty()) {
            addLog(u"Нет адресов для отправки (пустая группа или все исключены)."_s);
            endRun();
            co_return;
        }

        // The sent and error counters restart just before the first message, after filtering has
        // finished.
        m_sent = m_errors = 0;
        Q_EMIT progressChanged();
        // Read and encoded once for every message of the send.
        const std::shared_ptr<const PreparedAttachments> attachments =
            co_await EmailService::prepareAttachments(m_attachments);
        if (pacer->ownerGone())
            co_return;
        // One securely seeded generator is made per run and handed to chooseServer for each
        // message's server.
        QRandomGenerator random = QRandomGenerator::securelySeeded();
        const qsizetype total = sendList.size();
        bool tooLarge = false;
        // Set when a server refused the login: every next message through it would fail alike.
        std::optional<QString> loginRefusedBy;
        // i counts from 1 so that progress reaches exactly 1.0 after the last message, e.g. with 4
        // addresses it is 0.5 after the second.
        for (qsizetype i = 1; i <= total; ++i) {
            const QString &email = sendList.at(i - 1);
            // The stop request is checked before each message; breaking leads to the closing
            // summary and endRun.
            if (pacer->stopRequested()) {
                if (pacer->ownerGone())
                    co_return;
                addLog(u"Отправка прервана пользователем."_s);
                break;
            }
            const SmtpServer server = chooseServer(random);
            addLog(u"Отправка на "_s + email + u" через сервер "_s + server.name + u"..."_s);
            try {
                // The template is checked again here because it is a member that may have been
                // cleared during an earlier await; the throw counts as an error for this address
                // only.
                if (!m_selectedTemplate)
                    throw AppError(u"шаблон не выбран"_s);
                // Each recipient gets their own unsubscribe link, so the body is rebuilt for every
                // message.
                const QString link = UnsubscribeLink::forEmail(email);
                const QString body = UnsubscribeLink::replaceMarker(m_selectedTemplate->htmlContent, link);
                EmailService service;
                const SendResult result = co_await service.send(body, modelFor(server), m_subject, email, attachments);
                if (pacer->ownerGone())
                    co_return;
                // An empty From is logged as UNKNOWN.
                const QString sender = result.from.isEmpty() ? u"UNKNOWN"_s : result.from;
                if (result.success) {
                    ++m_sent;
                    Q_EMIT progressChanged();
                    addLog(u"✓ Успешно отправлено на "_s + email + u" (From: "_s + sender + u")"_s);
                } else {
                    ++m_errors;
                    Q_EMIT progressChanged();
                    addLog(u"✗ Ошибка отправки на "_s + email + u": "_s + result.message + u" (From: "_s + sender
                           + u")"_s);
                }
                if (result.disposition == SendResult::Disposition::TooLarge) {
                    // Every next recipient would be refused the same way.
                    tooLarge = true;
                }
                // The refusing server's name is kept so that the loop stops after this message,
                // once progress has been updated.
                if (result.disposition == SendResult::Disposition::LoginRefused)
                    loginRefusedBy = server.name;
            } catch (const std::exception &error) {
                if (pacer->ownerGone())
                    co_return;
                ++m_errors;
                Q_EMIT progressChanged();
                addLog(u"✗ Критическая ошибка при отправке на "_s + email + u": "_s + errorText(error));
            }
            // Progress is updated before the stop checks, so a message that ends the run is still
            // counted in it.
            m_progress = double(i) / double(total);
            Q_EMIT progressChanged();
            if (tooLarge) {
                addLog(u"Отправка остановлена: письмо больше, чем принимает сервер."_s);
                break;
            }
            if (loginRefusedBy) {
                addLog(SendResult::loginRefusedStopLine(*loginRefusedBy));
                break;
            }
            // The pause follows every attempt, failed ones too, but not a message that stopped the
            // run.
            co_await pacer->wait(m_pause);
            if (pacer->ownerGone())
                co_return;
        }
        // Logged both after the full list and after a user stop, with the counts reached so far.
        addLog(u"Рассылка завершена. Успешно: "_s + number(m_sent) + u", Ошибки: "_s + number(m_errors)
               + u", Пропущено: "_s + number(skippedTotal()) + u" (ЧС: "_s + number(m_blacklistSkips) + u", БЭД: "_s
               + number(m_badSkips) + u", Отписки: "_s + number(m_unsubscribeSkips) + u")"_s);
    } catch (const std::exception &error) {
        // Errors while preparing (loading addresses, the filter or the attachments) are logged,
        // and the run still reaches endRun below.
        if (pacer->ownerGone())
            co_return;
        addLog(u"Критическая ошибка при подготовке к рассылке: "_s + errorText(error));
    }
    endRun();
}

} // namespace quillora
