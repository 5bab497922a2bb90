#pragma once

#include "data/firm_dao.h"
#include "models/email_template.h"
#include "models/firm.h"
#include "models/firm_group.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quillora {

// The proposals page without its window: every firm with its proposal state, the group and
// template choice, the single-firm generation, the manual entry, the mass generation with
// pause, and the reformat of every stored proposal. Redraws are asked through changed(),
// bars through message(). The state dies with its page; a job under way then finishes the
// step it is on (a model answer is still stored) and touches nothing of the state any more.
class ProposalsScreenState : public QObject {
    Q_OBJECT
public:
    enum class Tone { Success, Warning, Error };
    Q_ENUM(Tone)

    // The mass generation's waits; tests shorten them.
    struct Pacing {
        std::chrono::milliseconds openingFirst{500};
        std::chrono::milliseconds openingSecond{200};
        std::chrono::milliseconds openingAfterScroll{100};
        std::chrono::milliseconds beforeFirm{100};
        std::chrono::milliseconds afterFirm{2000};
    };
    // Brings a firm's card into view; awaited by the mass generation.
    using ScrollHandler = std::function<QCoro::Task<void>(Firm firm)>;
    // Firms done so far, their number and the firm about to be reformatted.
    using ReformatProgress = std::function<void(int done, int total, const QString &firmName)>;

    static QString singleLabel();
    static QString massLabel();
    static QString manualLabel();
    static QString reformatLabel();
    static bool hasProposal(const Firm &firm);
    // The document a reformatted proposal is wrapped in, around its content.
    static QString reformatDocumentHead();
    static QString reformatDocumentTail();
    // The proposal in the reformat document (see ProposalReformatter); none when it cannot be
    // split without losing text, and is then left as it is.
    static std::optional<QString> reformatDocument(const QString &proposal);

    explicit ProposalsScreenState(QObject *parent = nullptr);

    void setPacing(const Pacing &pacing) { m_pacing = pacing; }
    void setScrollHandler(ScrollHandler handler) { m_scrollHandler = std::move(handler); }

    const FirmList &firms() const { return m_firms; }
    const QList<FirmGroup> &groups() const { return m_groups; }
    const QList<EmailTemplate> &templates() const { return m_templates; }
    std::optional<qint64> selectedGroupId() const { return m_selectedGroupId; }
    std::optional<qint64> selectedTemplateId() const { return m_selectedTemplateId; }
    const QSet<qint64> &generatingFirmIds() const { return m_generatingFirmIds; }
    bool isMassGenerating() const { return m_isMassGenerating; }
    bool isPaused() const { return m_isPaused; }
    bool isReformatting() const { return m_isReformatting; }
    std::optional<qint64> currentGeneratingFirmId() const { return m_currentGeneratingFirmId; }

    void setSelectedGroupId(std::optional<qint64> groupId);
    void setSelectedTemplateId(std::optional<qint64> templateId);

    // The three lists are loaded side by side; a failing load leaves its list as it was.
    QCoro::Task<void> load();
    QCoro::Task<void> loadFirms();
    QCoro::Task<void> loadGroups();
    QCoro::Task<void> loadTemplates();
    // Firms, then groups; templates stay.
    QCoro::Task<void> refreshFirms();

    FirmList filteredFirms() const;
    // Moves on whenever the firms or the group filter change, so that a redraw that only
    // marks a firm in work need not filter and compare the whole list again.
    quint64 firmsRevision() const { return m_firmsRevision; }
    QString currentGeneratingFirmName() const;

    // The hourglass of a firm whose generation dialog is open.
    void markGenerating(qint64 firmId);
    void unmarkGenerating(qint64 firmId);

    // All templates afresh, for the generation dialog.
    static QCoro::Task<QList<EmailTemplate>> loadTemplatesForDialog();
    // Generates and stores one firm's proposal (the firm stays marked until it ends).
    QCoro::Task<void> generateForFirm(Firm firm, std::optional<QString> templateHtml);
    // Stores the text as typed; true when it was stored. Refreshes the lists after a save.
    QCoro::Task<bool> saveManualProposal(qint64 firmId, QString text);

    // The generation button: starts a run, or asks / withdraws a pause of the one running.
    void toggleMassGeneration();
    QCoro::Task<void> startMassGeneration();
    // Rewraps every stored proposal; refused while one is under way.
    QCoro::Task<void> regenerateAllProposals(ReformatProgress progress);

Q_SIGNALS:
    void changed();
    void message(const QString &text, quillora::ProposalsScreenState::Tone tone);

private:
    QCoro::Task<void> continueMassGeneration();
    void setFirmProposal(qint64 firmId, const QString &proposal, const QString &label);
    // The screen's entry of the firm takes the proposal stored now (one the user wrote while
    // a run worked on the firm).
    void showStoredProposal(qint64 firmId);

    FirmDao m_firmDao;
    FirmList m_firms;
    quint64 m_firmsRevision = 0;
    QList<FirmGroup> m_groups;
    QList<EmailTemplate> m_templates;
    std::optional<qint64> m_selectedGroupId;
    std::optional<qint64> m_selectedTemplateId;
    QSet<qint64> m_generatingFirmIds;
    bool m_isMassGenerating = false;
    bool m_isPaused = false;
    bool m_isReformatting = false;
    std::optional<qint64> m_currentGeneratingFirmId;
    Pacing m_pacing;
    ScrollHandler m_scrollHandler;
};

} // namespace quillora
