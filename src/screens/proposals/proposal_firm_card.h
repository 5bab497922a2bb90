#pragma once

#include "models/firm.h"
#include "screens/common/card.h"

class QToolButton;

namespace quillora {

// One firm of the proposals page: name, status mark, contact lines, the proposal's label and
// the view and generate buttons. Redrawn in place, so the list keeps its scroll position.
class ProposalFirmCard : public Card {
    Q_OBJECT
public:
    explicit ProposalFirmCard(QWidget *parent = nullptr);

    // queued: in generation or its dialog is open; current: the firm the mass run is on.
    void showFirm(const Firm &firm, bool queued, bool current);
    const Firm &firm() const { return m_firm; }
    QString statusName() const { return m_status; }
    QToolButton *viewButton() const { return m_view; }
    QToolButton *generateButton() const { return m_generate; }

Q_SIGNALS:
    void viewRequested(const quillora::Firm &firm);
    void generateRequested(const quillora::Firm &firm);

private:
    Firm m_firm;
    QString m_status;
    // What the card shows now: a run redraws every card many times, and rebuilding their
    // labels each time stalled the window for tens of milliseconds.
    bool m_shown = false;
    bool m_queued = false;
    bool m_current = false;
    QWidget *m_content = nullptr;
    QToolButton *m_view = nullptr;
    QToolButton *m_generate = nullptr;
};

} // namespace quillora
