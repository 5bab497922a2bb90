/*
 * Lists the chosen firm group's firms that carry a commercial proposal and sends each one its
 * proposal through FirmSendState's shared send loop. Every group load gets a number: chooseGroup()
 * and startSending() each take a fresh one, and only the load holding the latest number replaces
 * the shown list and its statuses. A run records in m_runList which shown load it sends to, so
 * status updates from the send loop reach the list only while that same load is on screen.
 */
#include "states/deep_seek_send_state.h"

#include "platform/app_error.h"
#include "services/mail/unsubscribe_link.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QString number(qint64 value) { return QString::number(value); }

} // namespace

DeepSeekSendState::DeepSeekSendState(QObject *parent)
    : FirmSendState(parent)
{
    m_subject = defaultSubject();
}

QString DeepSeekSendState::defaultSubject() { return u"Коммерческое предложение"_s; }

bool DeepSeekSendState::hasProposal(const Firm &firm)
{
    return firm.commercialProposal && !firm.commercialProposal->isEmpty();
}

QString DeepSeekSendState::bodyFor(const QString &proposal, const QString &email)
{
    return UnsubscribeLink::replaceOrAppend(proposal, UnsubscribeLink::forEmail(email));
}

DeepSeekSendState::FirmStatus DeepSeekSendState::statusAt(qsizetype position) const
{
    return m_statuses.value(position, FirmStatus::NotSent);
}

QCoro::Task<void> DeepSeekSendState::chooseGroup(qsizetype index)
{
    // An index outside firmGroups() is ignored, and the current choice stays.
    if (index < 0 || index >= m_firmGroups.size())
        co_return;
    m_chosenGroup = m_firmGroups.at(index);
    Q_EMIT changed();
    const quint64 request = ++m_loadRequest;
    co_await loadFirmsForGroup(*m_chosenGroup, request);
}

QCoro::Task<std::optional<QList<Firm>>> DeepSeekSendState::loadFirmsForGroup(FirmGroup group, quint64 request)
{
    // The state may be destroyed while the database read is awaited, so the guard lets the
    // coroutine return without touching any member.
    QPointer<DeepSeekSendState> self(this);
    m_loading = true;
    Q_EMIT changed();
    std::optional<QList<Firm>> found;
    std::optional<QString> failure;
    try {
        const QList<Firm> firms = co_await m_firmDao.getFirmsByGroupId(group.id.value_or(0));
        // The list is emplaced only after a successful read, so an empty group gives an empty list
        // while a failed read gives none.
        found.emplace();
        for (const Firm &firm : firms) {
            if (hasProposal(firm))
                found->append(firm);
        }
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return std::nullopt;
    // Only the latest requested load updates the shown list and clears m_loading. For example, if
    // load 3 ends after load 4 was asked for, load 3 still returns its firms to its caller but
    // shows nothing.
    if (request == m_loadRequest) {
        if (found) {
            m_firms = *found;
            m_statuses = QList<FirmStatus>(m_firms.size(), FirmStatus::NotSent);
            m_shownRequest = request;
            m_shownGroupId = group.id;
            Q_EMIT firmsChanged();
            addLog(u"Найдено "_s + number(m_firms.size()) + u" сгенерированных КП для выбранной группы."_s);
        } else {
            addLog(u"Ошибка загрузки фирм для группы: "_s + *failure);
        }
        m_loading = false;
        Q_EMIT changed();
    } else if (failure) {
        addLog(u"Ошибка загрузки фирм для группы: "_s + *failure);
    }
    co_return found;
}

DeepSeekSendState::Message DeepSeekSendState::composeMessage(const Firm &firm, const QString &email)
{
    return {m_subject, bodyFor(firm.commercialProposal.value_or(QString()), email)};
}

void DeepSeekSendState::firmStatusChanged(qsizetype position, FirmStatus status)
{
    // A status is written only while the run's load is the shown one. Once another group is
    // chosen, m_shownRequest moves on and updates are dropped.
    if (m_runList != m_shownRequest || position < 0 || position >= m_statuses.size())
        return;
    m_statuses[position] = status;
    Q_EMIT statusChanged(position);
}

QCoro::Task<void> DeepSeekSendState::startSending()
{
    if (m_running)
        co_return;
    const int pause = pauseSeconds(m_pauseText);
    if (!m_chosenGroup || m_selectedServers.isEmpty() || m_subject.isEmpty()) {
        Q_EMIT notice(u"Пожалуйста, заполните все поля и выберите хотя бы один SMTP-сервер."_s);
        co_return;
    }

    // The run list is cleared so that no status goes anywhere until the load below decides which
    // list this run owns.
    const std::shared_ptr<SendPacer> pacer = beginRun();
    m_runList.reset();
    addLog(u"Начало рассылки сгенерированных КП с уникализацией DeepSeek..."_s);
    addLog(u"Получение фирм с сгенерированными КП..."_s);
    try {
        const FirmGroup group = *m_chosenGroup;
        const quint64 request = ++m_loadRequest;
        std::optional<QList<Firm>> loaded = co_await loadFirmsForGroup(group, request);
        if (pacer->ownerGone())
            co_return;
        QList<Firm> firms;
        if (loaded) {
            firms = std::move(*loaded);
            // The run writes statuses only if this load is still the shown one, because a
            // chooseGroup() during the read may have replaced it.
            if (m_shownRequest == request)
                m_runList = request;
        } else if (m_shownGroupId == group.id) {
            // The read failed and the group's list stays as it was shown: the run sends to it.
            firms = m_firms;
            m_runList = m_shownRequest;
        }
        // This branch is also reached when the read failed and the shown list belongs to another
        // group, since firms then stays empty.
        if (firms.isEmpty()) {
            addLog(u"В выбранной группе нет фирм с сгенерированными КП."_s);
            m_runList.reset();
            endRun();
            co_return;
        }
        addLog(u"Найдено "_s + number(firms.size()) + u" сгенерированных КП для отправки."_s);
        co_await sendToFirms(pacer, std::move(firms), pause);
        if (pacer->ownerGone())
            co_return;
    } catch (const std::exception &error) {
        if (pacer->ownerGone())
            co_return;
        addLog(u"Критическая ошибка при подготовке к рассылке: "_s + errorText(error));
    }
    m_runList.reset();
    endRun();
}

} // namespace quillora
