#pragma once

#include "data/email_template_dao.h"
#include "data/firm_dao.h"
#include "models/email_template.h"
#include "models/firm.h"
#include "models/firm_group.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace quillora {

// The data of the group proposal screen and everything it does that needs no window: loading
// the groups and templates, the remembered selection, the variant slots, the timing behind the
// progress bar and the edits stored from its dialogs. The screen owns it and redraws on
// changed(); when the screen goes, the state goes with it, so a coroutine that finds its
// QPointer cleared after an await touches nothing and shows nothing.
class GroupKpGenerationState : public QObject {
    Q_OBJECT
public:
    enum class Notice { Success, Warning, Error, Unchanged };
    Q_ENUM(Notice)

    static QString selectedGroupIdsKey();
    static QString selectedTemplateIdKey();
    static QString lastGeneratedFirmIdKey();
    static QString generatedByLabel();
    static QString variantLabel(int slot);
    // The label of a filled template stored because the model gave no usable answer.
    static QString templateLabel();

    // What a model call gave: the proposal to store, or the reason there is none. The
    // fallback to the filled template (the answer broke the template's structure) counts as
    // no proposal, so it never replaces a stored one.
    struct ModelOutcome {
        std::optional<QString> proposal;
        QString error;
        // Set when the provider refused with 429: the run stops and tells when to try again.
        std::optional<QString> rateLimitNotice = std::nullopt;
    };
    static ModelOutcome readOutcome(const RecordMap &result);

    explicit GroupKpGenerationState(QObject *parent = nullptr);
    ~GroupKpGenerationState() override;

    FirmDao firmDao;
    EmailTemplateDao templateDao;
    QList<FirmGroup> groups;
    QList<EmailTemplate> templates;
    QList<Firm> firms;
    QList<qint64> selectedGroupIds;
    std::optional<EmailTemplate> selectedTemplate;
    bool isLoading = false;
    bool isGenerating = false;
    // A run is being prepared (list reload, the regenerate dialog): a second press starts none.
    bool isPreparingRun = false;
    bool stopRequested = false;
    std::optional<Firm> currentFirm;
    std::optional<qint64> lastGeneratedFirmId;
    std::optional<qint64> highlightedFirmId;
    QHash<qint64, QList<std::optional<QString>>> kpVariants;
    QHash<qint64, std::optional<int>> generatingVariant;
    QList<double> generationDurations;
    double averageGenerationSeconds = 0;
    std::optional<std::chrono::steady_clock::time_point> currentFirmStartTime;
    double currentFirmProgress = 0;
    QString llmModel;
    std::optional<QDateTime> generationStartTime;

    // How the state reaches the model; tests and the screen keep the real one.
    using Generator = std::function<QCoro::Task<RecordMap>(const Firm &firm, QString filledTemplate)>;
    void setGenerator(Generator generator) { m_generator = std::move(generator); }
    QCoro::Task<RecordMap> generate(const Firm &firm, const QString &filledTemplate) const;

    QCoro::Task<void> loadData();
    QCoro::Task<void> loadFirmsFromSelectedGroups();
    QCoro::Task<void> setGroupTicked(qint64 groupId, bool ticked);
    QCoro::Task<void> selectAllGroups();
    void clearAllGroups();
    void chooseTemplate(qint64 templateId);
    QCoro::Task<void> saveSelectionState();
    QCoro::Task<void> saveLastGeneratedFirmId(qint64 firmId);

    bool perFirmTimerActive() const { return m_perFirmTimer.isActive(); }
    void startPerFirmTimer();
    void stopPerFirmTimer();
    // The seconds since currentFirmStartTime join the durations and the average.
    void recordGenerationDuration();

    // The firm the jump goes to: the remembered one when listed, else the latest updated.
    std::optional<qint64> jumpTarget() const;
    std::optional<qint64> findLastGeneratedFirmId() const;
    // Highlights the firm and clears the highlight after the highlight time, unless a later
    // highlight replaced it.
    void highlightFor(qint64 firmId, std::chrono::milliseconds duration);

    static bool hasProposal(const Firm &firm);
    static QString formatDateTime(const QDateTime &moment);
    static QString remainingText(double averageSeconds, double progress);

    bool isVariantFilled(qint64 firmId, int slot) const;
    std::optional<QString> variantText(qint64 firmId, int slot) const;
    // Completes with the variant text, or none when nothing was stored (already running, a
    // failed call on a firm that has a proposal, an error, or the state gone). A failed call
    // stores the filled template only for a firm without a proposal, under templateLabel().
    QCoro::Task<std::optional<QString>> generateKpVariant(Firm firm, int slot);
    // Stores an edited proposal; completes with the stored record, none when the store failed
    // or the firm is gone.
    QCoro::Task<std::optional<Firm>> saveEditedProposal(Firm firm, QString html, std::optional<int> variantIndex);
    // Throws what the store throws; the caller reports it.
    QCoro::Task<EmailTemplate> updateTemplate(EmailTemplate original, QString name, QString subject,
                                              QString htmlContent);
    // The preview file of a template's unfilled HTML in the Documents folder; throws AppError.
    static QCoro::Task<QString> writeTemplatePreview(EmailTemplate emailTemplate);

    void replaceFirm(const Firm &firm);
    // The firm list's rows follow these instead of comparing every firm on each change:
    // the version moves when `firms` is replaced as a whole, the ids name firms whose card
    // changed since the list last looked.
    quint64 firmsVersion() const { return m_firmsVersion; }
    void markFirmChanged(qint64 firmId) { m_changedFirmIds.insert(firmId); }
    QSet<qint64> takeChangedFirmIds() { return std::exchange(m_changedFirmIds, {}); }
    void setFirms(QList<Firm> list);
    void setVariantSlots(qint64 firmId, QList<std::optional<QString>> entries);
    void notify() { Q_EMIT changed(); }
    void post(const QString &text, Notice kind) { Q_EMIT notice(text, kind); }

Q_SIGNALS:
    void changed();
    // Only the progress of the firm in progress moved (the 200 ms tick).
    void progressChanged();
    void notice(const QString &text, quillora::GroupKpGenerationState::Notice kind);

private:
    void tick();
    static void setSlot(QList<std::optional<QString>> &entries, int slot, const QString &text);

    QTimer m_perFirmTimer;
    QTimer m_highlightTimer;
    Generator m_generator;
    quint64 m_firmsVersion = 0;
    QSet<qint64> m_changedFirmIds;
};

} // namespace quillora
