/*
 * Sends a personalised message to every firm of the ticked firm groups. setGroupTicked and
 * isGroupTicked keep m_selectedGroups in step with the inherited m_firmGroups list. startSending
 * gathers the firms of the ticked groups, each firm once, and hands them to the inherited
 * sendToFirms. For each firm, composeMessage builds its subject and body from the selected
 * template.
 */
#include "states/placeholder_send_state.h"

#include "platform/app_error.h"
#include "services/mail/unsubscribe_link.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QString number(qint64 value) { return QString::number(value); }

} // namespace

PlaceholderSendState::PlaceholderSendState(QObject *parent)
    : FirmSendState(parent)
{
}

void PlaceholderSendState::setGroupTicked(qsizetype index, bool ticked)
{
    // An index outside m_firmGroups is ignored without a signal.
    if (index < 0 || index >= m_firmGroups.size())
        return;
    const FirmGroup &group = m_firmGroups.at(index);
    // Ticking an already ticked group or unticking one that is not ticked returns before changed
    // is emitted.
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

QString PlaceholderSendState::replacePlaceholders(const QString &text, const Firm &firm, TemplateProcessor::Values form)
{
    // A firm field that is absent becomes an empty string, so its placeholder is removed from the
    // text rather than left in it.
    return TemplateProcessor::replaceTokens(text,
                                            {
                                                {u"{{name}}"_s, firm.name},
                                                {u"{{address}}"_s, firm.address.value_or(QString())},
                                                {u"{{phone}}"_s, firm.phone.value_or(QString())},
                                                {u"{{email}}"_s, firm.email.value_or(QString())},
                                                {u"{{website}}"_s, firm.website.value_or(QString())},
                                                {u"{{city}}"_s, firm.city.value_or(QString())},
                                                {u"{{description}}"_s, firm.description.value_or(QString())},
                                                {u"{{rubrics}}"_s, firm.rubrics.value_or(QString())},
                                            },
                                            form);
}

FirmSendState::Message PlaceholderSendState::composeMessage(const Firm &firm, const QString &email)
{
    // The template may have been cleared while the run was under way; the throw is left to the
    // caller.
    if (!m_selectedTemplate)
        throw AppError(u"шаблон не выбран"_s);
    const QString body =
        replacePlaceholders(m_selectedTemplate->htmlContent, firm, TemplateProcessor::Values::HtmlEscaped);
    // The subject is filled without escaping, and only the body gets the recipient's unsubscribe
    // link.
    return {replacePlaceholders(m_subject, firm), UnsubscribeLink::replaceOrAppend(body, UnsubscribeLink::forEmail(email))};
}

QCoro::Task<void> PlaceholderSendState::startSending()
{
    if (m_running)
        co_return;
    // The pause is read from the text field once, before validation, and the whole run uses that
    // value.
    const int pause = pauseSeconds(m_pauseText);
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
        // Firm ids already taken keep a firm listed in several ticked groups to one message, e.g.
        // firm 7 in groups A and B is sent once; firms without an id are skipped.
        QSet<qint64> taken;
        for (const FirmGroup &group : groups) {
            // A group without an id is looked up as id 0.
            QList<Firm> groupFirms = co_await m_firmDao.getFirmsByGroupId(group.id.value_or(0));
            if (pacer->ownerGone())
                co_return;
            for (Firm &firm : groupFirms) {
                if (!firm.id || taken.contains(*firm.id))
                    continue;
                taken.insert(*firm.id);
                firms.append(std::move(firm));
            }
        }
        addLog(u"Найдено "_s + number(firms.size()) + u" фирм из "_s + number(groups.size())
               + u" групп(ы) для отправки."_s);
        // No firms means no sending: the run is closed here with its own log line.
        if (firms.isEmpty()) {
            addLog(u"В выбранных группах нет фирм для отправки."_s);
            endRun();
            co_return;
        }
        // After sendToFirms returns, ownerGone is checked so that endRun is not called on a
        // destroyed owner.
        co_await sendToFirms(pacer, std::move(firms), pause);
        if (pacer->ownerGone())
            co_return;
    } catch (const std::exception &error) {
        // An error while gathering firms is logged and the run still ends through endRun below.
        if (pacer->ownerGone())
            co_return;
        addLog(u"Критическая ошибка при подготовке к рассылке: "_s + errorText(error));
    }
    endRun();
}

} // namespace quillora
