/*
 * The mailing with placeholders on the send screen. Groups are loaded and ticked. startSending
 * then gathers the firms of the ticked groups, taking each firm once. For each firm it fills the
 * firm's data into the subject and the template, adds an unsubscribe link, and sends through a
 * server chosen per letter. Each outcome goes to the sent, spam or error counter. The pacer from
 * beginRun spaces the letters and carries both a stop request and whether the owner is gone. After
 * every await the run returns at once when the owner is gone; otherwise it ends through endRun.
 */
#include "services/placeholder_send_state.h"

#include "models/value.h"
#include "platform/app_error.h"
#include "services/email_service.h"
#include "services/unsubscribe_link.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QString number(qint64 value) { return QString::number(value); }

} // namespace

PlaceholderSendState::PlaceholderSendState(QObject *parent)
    : SendScreenState(parent)
{
}

QCoro::Task<void> PlaceholderSendState::loadGroups()
{
    // The guard tells whether this object still exists after the await, so a state destroyed
    // during the query is never written to.
    QPointer<PlaceholderSendState> self(this);
    QList<FirmGroup> groups = co_await m_firmDao.getAllGroupsWithCounts();
    if (self)
        m_firmGroups = std::move(groups);
}

void PlaceholderSendState::setGroupTicked(qsizetype index, bool ticked)
{
    // Rows outside the loaded list, and a tick that would change nothing, return without emitting
    // changed, so listeners hear only real changes.
    if (index < 0 || index >= m_firmGroups.size())
        return;
    const FirmGroup &group = m_firmGroups.at(index);
    const bool present = m_selectedGroups.contains(group);
    if (ticked && !present)
        m_selectedGroups.append(group);
    else if (!ticked && present)
        m_selectedGroups.removeAll(group);
    else
        return;
    Q_EMIT changed();
}

bool PlaceholderSendState::isGroupTicked(qsizetype index) const
{
    return index >= 0 && index < m_firmGroups.size() && m_selectedGroups.contains(m_firmGroups.at(index));
}

void PlaceholderSendState::setPauseText(const QString &text)
{
    if (text == m_pauseText)
        return;
    m_pauseText = text;
    Q_EMIT changed();
}

void PlaceholderSendState::addLog(const QString &message)
{
    // A line announcing a send holds both words and gets a rule of 50 box-drawing characters above
    // it, which separates one firm's entries from the previous firm's.
    if (message.contains(u"Отправка на"_s) && message.contains(u"через"_s))
        appendLogLine(QString(50, QChar(0x2500)));
    SendScreenState::addLog(message);
}

QString PlaceholderSendState::replacePlaceholders(const QString &text, const Firm &firm)
{
    // Absent fields become the empty string. Replacement runs in this order on the growing result,
    // so a value holding a later token is replaced too: a name containing "{{city}}" ends up with
    // the city in it.
    const std::pair<QString, QString> values[] = {
        {u"{{name}}"_s, firm.name},
        {u"{{address}}"_s, firm.address.value_or(QString())},
        {u"{{phone}}"_s, firm.phone.value_or(QString())},
        {u"{{email}}"_s, firm.email.value_or(QString())},
        {u"{{website}}"_s, firm.website.value_or(QString())},
        {u"{{city}}"_s, firm.city.value_or(QString())},
        {u"{{description}}"_s, firm.description.value_or(QString())},
        {u"{{rubrics}}"_s, firm.rubrics.value_or(QString())},
    };
    QString result = text;
    for (const auto &[token, value] : values)
        result.replace(token, value);
    return result;
}

int PlaceholderSendState::pauseSeconds(const QString &text)
{
    bool ok = false;
    // Text that is not a whole number, blank text included, gives the default. " 30 " trims to
    // "30" and gives 30.
    const int seconds = text.trimmed().toInt(&ok);
    return ok ? seconds : kDefaultPauseSeconds;
}

bool PlaceholderSendState::looksLikeSpam(const QString &message)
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
    // Each sign is searched as a substring of the lowered message, so any reply mentioning "bulk"
    // or "junk" counts as spam.
    const QString lower = message.toLower();
    return std::any_of(signs.begin(), signs.end(), [&lower](const QString &sign) { return lower.contains(sign); });
}

QList<std::pair<qsizetype, qsizetype>> PlaceholderSendState::spamHighlights(const QString &line)
{
    // The search ignores case, so the four words find the same places. Sorting by start and then
    // by length, and skipping a hit that starts inside the last kept one, leaves one range per
    // place. For example, "Spam" at 5 is found four times as (5,4): the first is kept, and the
    // others start at 5 < 9 and are dropped.
    static const QStringList words{u"СПАМ"_s, u"SPAM"_s, u"spam"_s, u"спам"_s};
    QList<std::pair<qsizetype, qsizetype>> hits;
    for (const QString &word : words) {
        for (qsizetype at = line.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = line.indexOf(word, at + 1, Qt::CaseInsensitive))
            hits.append({at, word.size()});
    }
    std::sort(hits.begin(), hits.end());
    QList<std::pair<qsizetype, qsizetype>> kept;
    for (const auto &hit : hits) {
        if (!kept.isEmpty() && hit.first < kept.last().first + kept.last().second)
            continue;
        kept.append(hit);
    }
    return kept;
}

QCoro::Task<void> PlaceholderSendState::startSending()
{
    // A start while a run is going does nothing.
    if (m_running)
        co_return;
    const int pause = pauseSeconds(m_pauseText);
    // With a field missing, only a notice is emitted and beginRun is never reached, so no run
    // starts.
    if (m_selectedGroups.isEmpty() || !m_selectedTemplate || m_selectedServers.isEmpty() || m_subject.isEmpty()) {
        Q_EMIT notice(u"Пожалуйста, заполните все поля, выберите хотя бы одну группу и один SMTP-сервер."_s);
        co_return;
    }

    const std::shared_ptr<SendPacer> pacer = beginRun();
    addLog(u"Начало рассылки с плейсхолдерами..."_s);
    try {
        // The selection may change while the firms are gathered; the run uses the groups
        // ticked when it started.
        const QList<FirmGroup> groups = m_selectedGroups;
        QList<Firm> firms;
        QSet<qint64> taken;
        for (const FirmGroup &group : groups) {
            // A group without an id is queried as group 0.
            QList<Firm> groupFirms = co_await m_firmDao.getFirmsByGroupId(group.id.value_or(0));
            if (pacer->ownerGone())
                co_return;
            for (Firm &firm : groupFirms) {
                // Firms without an id are skipped. A firm in several ticked groups is sent once,
                // in the place of its first group.
                if (!firm.id || taken.contains(*firm.id))
                    continue;
                taken.insert(*firm.id);
                firms.append(std::move(firm));
            }
        }
        const qsizetype total = firms.size();
        addLog(u"Найдено "_s + number(total) + u" фирм из "_s + number(groups.size()) + u" групп(ы) для отправки."_s);
        if (total == 0) {
            addLog(u"В выбранных группах нет фирм для отправки."_s);
            endRun();
            co_return;
        }

        // The counters are reset only once there are firms to send to.
        m_sent = m_errors = m_spam = 0;
        Q_EMIT changed();
        QRandomGenerator random = QRandomGenerator::securelySeeded();
        for (qsizetype i = 1; i <= total; ++i) {
            const Firm &firm = firms.at(i - 1);
            // This check runs before each firm. When the owner is gone, the run returns with no
            // log and no endRun. A user's stop breaks out to the summary and endRun.
            if (pacer->stopRequested()) {
                if (pacer->ownerGone())
                    co_return;
                addLog(u"Отправка прервана пользователем."_s);
                break;
            }
            const QString email = firm.email.value_or(QString()).trimmed();
            // A firm without an address is skipped before the progress update and the pause. The
            // next firm starts at once and progress jumps past it later.
            if (email.isEmpty()) {
                addLog(u"✗ Пропущено: Фирма '"_s + firm.name + u"' не имеет email адреса."_s);
                continue;
            }
            const SmtpServer server = chooseServer(random);
            addLog(u"("_s + number(i) + u"/"_s + number(total) + u") Отправка на "_s + email + u" (Фирма: "_s
                   + firm.name + u") через "_s + server.name + u"..."_s);
            try {
                // The template is checked again for each letter because the selection can be
                // cleared while a send is awaited. The throw lands in the catch below and counts
                // as an error.
                if (!m_selectedTemplate)
                    throw AppError(u"шаблон не выбран"_s);
                const QString subject = replacePlaceholders(m_subject, firm);
                const QString body = UnsubscribeLink::replaceOrAppend(
                    replacePlaceholders(m_selectedTemplate->htmlContent, firm), UnsubscribeLink::forEmail(email));
                EmailService service;
                const RecordMap result = co_await service.sendEmail(body, modelFor(server), subject, email);
                if (pacer->ownerGone())
                    co_return;
                const QString message = resultText(result, u"message"_s);
                const bool spam = looksLikeSpam(message);
                const bool sent = succeeded(result);
                // A reply with a spam sign counts as spam whether or not the send succeeded. Each
                // attempted letter therefore adds to exactly one counter.
                if (sent && spam) {
                    ++m_spam;
                    Q_EMIT changed();
                    addLog(u"⚠️ Письмо возможно попало в спам: "_s + email);
                } else if (sent) {
                    ++m_sent;
                    Q_EMIT changed();
                    addLog(u"✓ Успешно отправлено на "_s + email);
                } else if (spam) {
                    ++m_spam;
                    Q_EMIT changed();
                    addLog(u"⚠️ Письмо возможно попало в спам на "_s + email + u": "_s + message);
                } else {
                    ++m_errors;
                    Q_EMIT changed();
                    addLog(u"✗ Ошибка отправки на "_s + email + u": "_s + message);
                }
            } catch (const std::exception &error) {
                if (pacer->ownerGone())
                    co_return;
                ++m_errors;
                Q_EMIT changed();
                addLog(u"✗ Критическая ошибка при отправке на "_s + email + u": "_s + errorText(error));
            }
            // Progress is i/total, so with 4 firms it reads 0.25, 0.5, 0.75 and 1.
            m_progress = double(i) / double(total);
            Q_EMIT changed();
            // The pause follows every attempted letter, the last one included, and the stop
            // request is seen at the next firm.
            co_await pacer->wait(m_second * pause);
            if (pacer->ownerGone())
                co_return;
        }
        addLog(u"Рассылка завершена. Успешно: "_s + number(m_sent) + u", Ошибки: "_s + number(m_errors)
               + u", В спам: "_s + number(m_spam));
    } catch (const std::exception &error) {
        if (pacer->ownerGone())
            co_return;
        addLog(u"Критическая ошибка при подготовке к рассылке: "_s + errorText(error));
    }
    endRun();
}

} // namespace quillora
