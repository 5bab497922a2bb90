#pragma once

#include "models/firm.h"
#include "models/firm_group.h"
#include "states/firm_send_state.h"
#include "services/mail/template_processor.h"

#include <QCoro/QCoroTask>

namespace quillora {

// The personalised send without its window: one template to every firm with an e-mail
// address in the ticked firm groups, the firm's data in the double-brace placeholders of
// subject and body, its unsubscribe link in the body, a randomly chosen ticked server per
// message and the pause field's seconds after each attempted message.
class PlaceholderSendState : public FirmSendState {
    Q_OBJECT
public:
    explicit PlaceholderSendState(QObject *parent = nullptr);

    QCoro::Task<void> startSending() override;

    const QList<FirmGroup> &selectedGroups() const { return m_selectedGroups; }
    void setGroupTicked(qsizetype index, bool ticked);
    bool isGroupTicked(qsizetype index) const;

    // The eight firm placeholders, in their fixed order, each over the result of the one
    // before; the firm's values go in unchanged (the subject) or HTML-escaped (the body).
    // Throws AppError when the result would grow past TemplateProcessor's cap.
    static QString replacePlaceholders(const QString &text, const Firm &firm,
                                       TemplateProcessor::Values form = TemplateProcessor::Values::Plain);

protected:
    Message composeMessage(const Firm &firm, const QString &email) override;

private:
    QList<FirmGroup> m_selectedGroups;
};

} // namespace quillora
