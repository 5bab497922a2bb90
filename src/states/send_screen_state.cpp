/*
 * Holds what both send screens share. loadData fills the template and server lists, and
 * selectTemplate and setServerTicked set what a run uses. A subclass run calls beginRun for its
 * pacer, chooseServer for each item, addLog as it goes and endRun at the end, while stopSending
 * stops that same pacer. Redraws go through changed(), and log lines through logAdded and
 * logCleared.
 */
#include "states/send_screen_state.h"

#include "platform/log_text.h"

#include "platform/app_error.h"
#include "platform/clock.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

SendScreenState::SendScreenState(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<void> SendScreenState::loadData()
{
    // The guard is checked after every await: if the state was destroyed while the load was
    // suspended, the coroutine returns before touching any member.
    QPointer<SendScreenState> self(this);
    m_loading = true;
    Q_EMIT changed();
    try {
        co_await loadGroups();
        if (!self)
            co_return;
        // Each list is assigned only after its own await returns, so an exception keeps the lists
        // loaded before it and skips the ones after.
        if (loadsTemplates()) {
            QList<EmailTemplate> templates = co_await m_templateDao.getAllTemplates();
            if (!self)
                co_return;
            m_templateList = std::move(templates);
        }
        QList<SmtpServer> servers = co_await m_smtpDao.getAllSmtpServers();
        if (!self)
            co_return;
        m_smtpServers = std::move(servers);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        addLog(u"Ошибка загрузки данных: "_s + errorText(error));
    }
    // Reached both after success and after a caught error, so the loading flag drops unless the
    // state is gone.
    m_loading = false;
    Q_EMIT changed();
}

bool SendScreenState::succeeded(const RecordMap &result)
{
    const Value *success = result.find(u"success"_s);
    return success && success->isBool() && success->toBool();
}

QString SendScreenState::resultText(const RecordMap &result, const QString &key)
{
    const Value *value = result.find(key);
    return value && value->isString() ? value->toString() : QString();
}

void SendScreenState::selectTemplate(std::optional<qsizetype> index)
{
    // An absent or out-of-range index, such as -1 or size(), clears the choice but keeps the
    // subject typed so far.
    if (index && *index >= 0 && *index < m_templateList.size()) {
        m_selectedTemplate = m_templateList.at(*index);
        m_subject = m_selectedTemplate->subject;
    } else {
        m_selectedTemplate.reset();
    }
    Q_EMIT changed();
}

void SendScreenState::setSubject(const QString &subject)
{
    if (subject == m_subject)
        return;
    m_subject = subject;
    Q_EMIT changed();
}

void SendScreenState::setServerTicked(qsizetype index, bool ticked)
{
    if (index < 0 || index >= m_smtpServers.size())
        return;
    const SmtpServer &server = m_smtpServers.at(index);
    // Only a real change appends or removes and emits; ticking a server already ticked returns
    // without a signal.
    const bool present = m_selectedServers.contains(server);
    if (ticked && !present)
        m_selectedServers.append(server);
    else if (!ticked && present)
        m_selectedServers.removeAll(server);
    else
        return;
    Q_EMIT changed();
}

bool SendScreenState::isServerTicked(qsizetype index) const
{
    return index >= 0 && index < m_smtpServers.size() && m_selectedServers.contains(m_smtpServers.at(index));
}

void SendScreenState::stopSending()
{
    if (!isSending())
        return;
    m_pacer->stop();
    Q_EMIT changed();
}

void SendScreenState::addLog(const QString &message)
{
    // Addresses and server replies come from outside: a line break in one must not split
    // the line.
    appendLogLine(u"["_s + Clock::timestamp() + u"] "_s + LogText::printable(message));
}

void SendScreenState::appendLogLine(const QString &line)
{
    m_logLines.append(line);
    Q_EMIT logAdded(line);
}

SmtpServerModel SendScreenState::modelFor(const SmtpServer &server)
{
    return SmtpServerModel(server.host, server.port, server.username, server.password, server.encryption,
                           server.fromEmail, server.fromName);
}

std::shared_ptr<SendPacer> SendScreenState::beginRun()
{
    // The caller keeps its own shared copy, so resetting m_pacer in endRun leaves the run's pacer
    // alive for the rest of the loop.
    auto pacer = std::make_shared<SendPacer>(this);
    m_pacer = pacer;
    m_running = true;
    m_progress = 0;
    m_logLines.clear();
    Q_EMIT logCleared();
    Q_EMIT changed();
    return pacer;
}

void SendScreenState::endRun()
{
    m_running = false;
    m_pacer.reset();
    Q_EMIT changed();
}

SmtpServer SendScreenState::chooseServer(QRandomGenerator &random) const
{
    if (m_selectedServers.isEmpty())
        throw AppError(u"не выбран ни один SMTP-сервер"_s);
    // bounded(n) returns 0 to n-1, so with three ticked servers the index is 0, 1 or 2.
    return m_selectedServers.at(qsizetype(random.bounded(quint32(m_selectedServers.size()))));
}

} // namespace quillora
