#pragma once

#include "models/email_template.h"
#include "models/firm.h"
#include "models/llm_config.h"
#include "states/proposals_screen_state.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <chrono>

class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quillora {

class ProposalFirmCard;

// The page of the "КП" tab: every firm with the state of its proposal, a group filter, the
// preview, the browser view, the manual entry, the single-firm generation dialog, and the
// mass generation and reformat of ProposalsScreenState.
class ProposalsScreen : public QWidget {
    Q_OBJECT
public:
    // The waits of the mass generation's scroll to a firm; tests shorten them.
    struct ScrollPacing {
        std::chrono::milliseconds lead{100};
        std::chrono::milliseconds newKey{200};
        std::chrono::milliseconds animation{300};
    };

    explicit ProposalsScreen(QWidget *parent = nullptr);

    ProposalsScreenState *state() const { return m_state; }
    void setScrollPacing(const ScrollPacing &pacing) { m_scrollPacing = pacing; }
    // The card of a firm when it is built.
    ProposalFirmCard *cardFor(qint64 firmId) const;
    QScrollArea *list() const { return m_list; }

    void showProposalPreview(const Firm &firm);
    QCoro::Task<void> openProposalInBrowser(Firm firm, QPointer<QDialog> dialogToClose = nullptr);
    void generateManually(const Firm &firm);
    QCoro::Task<void> generateWithDeepSeek(Firm firm);
    void regenerateAllProposals();
    QCoro::Task<void> scrollToFirm(Firm firm);

    static QString previewFileName(qint64 firmId);

private:
    void redraw();
    void redrawControls();
    void redrawList();
    void buildMoreCards();
    void updateCard(ProposalFirmCard *card, const Firm &firm) const;
    void showLLMSettings();
    void openGenerationDialog(Firm firm, QList<EmailTemplate> templates, LLMConfig config);
    QCoro::Task<void> saveManual(QPointer<QDialog> dialog, qint64 firmId, QString text);
    QCoro::Task<void> runReformat();

    ProposalsScreenState *m_state = nullptr;
    ScrollPacing m_scrollPacing;
    QComboBox *m_groupFilter = nullptr;
    QComboBox *m_templateChoice = nullptr;
    QPushButton *m_massButton = nullptr;
    QLabel *m_currentFirm = nullptr;
    QToolButton *m_reformatButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QList<ProposalFirmCard *> m_cardList;
    QList<qint64> m_shownIds;
    FirmList m_shownFirms;
    std::optional<quint64> m_shownRevision;
    QString m_massButtonStyle;
    // Firms whose card the mass generation has looked for; a new one waits a moment for the
    // list to lay it out.
    QSet<qint64> m_firmKeys;
};

} // namespace quillora
