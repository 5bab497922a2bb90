#pragma once

#include "data/firm_dao.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "services/send_screen_state.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <utility>

namespace quillora {

// The personalised send without its window: one template to every firm with an e-mail
// address in the ticked firm groups, the firm's data in the double-brace placeholders of
// subject and body, its unsubscribe link in the body, a randomly chosen ticked server per
// message and the pause field's seconds after each attempted message.
class PlaceholderSendState : public SendScreenState {
    Q_OBJECT
public:
    static constexpr int kDefaultPauseSeconds = 2;

    explicit PlaceholderSendState(QObject *parent = nullptr);

    QCoro::Task<void> startSending() override;

    const QList<FirmGroup> &firmGroups() const { return m_firmGroups; }
    const QList<FirmGroup> &selectedGroups() const { return m_selectedGroups; }
    void setGroupTicked(qsizetype index, bool ticked);
    bool isGroupTicked(qsizetype index) const;

    QString pauseText() const { return m_pauseText; }
    void setPauseText(const QString &text);

    int sentCount() const { return m_sent; }
    int errorCount() const { return m_errors; }
    int spamCount() const { return m_spam; }

    // Adds the separator line before the line that announces a message.
    void addLog(const QString &message) override;

    // The eight firm placeholders, in their fixed order, each over the result of the one
    // before; the firm's values go in unchanged.
    static QString replacePlaceholders(const QString &text, const Firm &firm);
    // Whole seconds from the field; blanks around the digits and a sign are allowed, anything
    // else gives the default.
    static int pauseSeconds(const QString &text);
    // Whether a send result's message suggests the message went to spam.
    static bool looksLikeSpam(const QString &message);
    // Stretches (start, length) of a log line to draw in bold red: every "spam" or "спам" in
    // any letter case, overlaps dropped.
    static QList<std::pair<qsizetype, qsizetype>> spamHighlights(const QString &line);

    // One pause unit in place of a second; tests shorten it.
    void setSecondForTesting(std::chrono::milliseconds second) { m_second = second; }

protected:
    QCoro::Task<void> loadGroups() override;

private:
    FirmDao m_firmDao;

    QList<FirmGroup> m_firmGroups;
    QList<FirmGroup> m_selectedGroups;
    QString m_pauseText = QString::number(kDefaultPauseSeconds);
    int m_sent = 0;
    int m_errors = 0;
    int m_spam = 0;
    std::chrono::milliseconds m_second{1000};
};

} // namespace quillora
