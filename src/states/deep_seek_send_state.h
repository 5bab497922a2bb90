#pragma once

#include "models/firm.h"
#include "models/firm_group.h"
#include "states/firm_send_state.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace quillora {

// The proposal send without its window: every firm of one firm group that has a stored
// commercial proposal gets that proposal, with its unsubscribe link, through a randomly
// chosen ticked server, the pause field's seconds after each attempted message. Statuses,
// counters and the log live only as long as the state.
class DeepSeekSendState : public FirmSendState {
    Q_OBJECT
public:
    explicit DeepSeekSendState(QObject *parent = nullptr);

    static QString defaultSubject(); // "Коммерческое предложение"
    // The commercial proposal is present and not empty.
    static bool hasProposal(const Firm &firm);
    // The proposal with the link in place of every marker, or with a short unsubscribe
    // paragraph appended when it holds none.
    static QString bodyFor(const QString &proposal, const QString &email);

    QCoro::Task<void> startSending() override;

    const std::optional<FirmGroup> &chosenGroup() const { return m_chosenGroup; }
    // The group at index of firmGroups() becomes the chosen one and its firms with a
    // proposal are listed, all "not_sent".
    QCoro::Task<void> chooseGroup(qsizetype index);

    // The listed firms, in stored order, and their statuses at the same positions.
    const QList<Firm> &firms() const { return m_firms; }
    FirmStatus statusAt(qsizetype position) const;

Q_SIGNALS:
    // The listed firms were replaced (statuses all "not_sent").
    void firmsChanged();
    void statusChanged(qsizetype position);

protected:
    bool loadsTemplates() const override { return false; }
    Message composeMessage(const Firm &firm, const QString &email) override;
    void firmStatusChanged(qsizetype position, FirmStatus status) override;

private:
    // The group's firms with a proposal, also shown unless a later load was asked for
    // meanwhile; none when the read failed (logged). request is a fresh ++m_loadRequest.
    QCoro::Task<std::optional<QList<Firm>>> loadFirmsForGroup(FirmGroup group, quint64 request);

    std::optional<FirmGroup> m_chosenGroup;
    QList<Firm> m_firms;
    QList<FirmStatus> m_statuses;
    // The latest group load asked for; an earlier one that ends later shows nothing.
    quint64 m_loadRequest = 0;
    // The load whose list is shown, and its group.
    quint64 m_shownRequest = 0;
    std::optional<qint64> m_shownGroupId;
    // The load whose list the run sends to, while that list is shown: the run writes
    // statuses only into its own list, not into another group's chosen meanwhile.
    std::optional<quint64> m_runList;
};

} // namespace quillora
