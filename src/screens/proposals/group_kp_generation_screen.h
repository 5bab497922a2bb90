/*
 * Declares the screen that writes commercial proposals for the firms of the chosen groups. Its
 * data lives in a GroupKpGenerationState object held by pointer. The firm cards come from a list
 * model painted by a card delegate inside a QListView. Long-running actions, the dialogs and the
 * generation among them, are coroutines returning QCoro tasks. Groups and templates are shown as
 * rows of check boxes and radio buttons, each reached by id through a hash kept beside a stored
 * signature string.
 */
#pragma once

#include "models/email_template.h"
#include "models/firm.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

// Forward declarations are enough because this header holds these widgets only as pointers.
class QCheckBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillora {

// Project types likewise appear only as pointers or in signatures here.
class GroupFirmCardDelegate;
class GroupFirmListModel;
class GroupKpGenerationState;
class TemplateEditDialog;
class TopBar;

// "Генерация КП по группам": the firms of the ticked groups get commercial proposals written
// from the chosen template, one after the other, with progress, stop and the per-firm variant
// slots, the proposal dialogs and the template dialogs.
class GroupKpGenerationScreen : public QWidget {
    Q_OBJECT
public:
    explicit GroupKpGenerationScreen(QWidget *parent = nullptr);
    ~GroupKpGenerationScreen() override;

    // The accessors hand out the live state, list view and model themselves, not copies.
    GroupKpGenerationState *state() const { return m_state; }
    QListView *firmList() const { return m_firmList; }
    GroupFirmListModel *firmModel() const { return m_firmModel; }
    // The row of a listed firm; invalid when the firm is not listed.
    QModelIndex firmIndex(qint64 firmId) const;
    // Tests keep the browser closed.
    using UrlOpener = std::function<bool(const QUrl &)>;
    // Static, so the opener set here applies to every instance of the screen.
    static void setUrlOpenerForTesting(UrlOpener opener);

    // Each task starts running when it is called and goes on until its first suspension, so a
    // caller may await it or let it run.
    QCoro::Task<void> startGeneration();
    QCoro::Task<void> scrollToLastGeneratedFirm();
    QCoro::Task<void> viewTemplateInBrowser(EmailTemplate emailTemplate);
    QCoro::Task<void> showEditTemplateDialog(EmailTemplate emailTemplate);
    QCoro::Task<void> showKpDialog(Firm firm);
    QCoro::Task<void> showVariantDialog(Firm firm, QString proposal, std::optional<int> slot);
    QCoro::Task<void> showHtmlTextEditor(Firm firm, QString html, std::optional<int> variantIndex);
    QCoro::Task<void> generateKpVariant(Firm firm, int slot);

Q_SIGNALS:
    // After the first load finished and the screen was redrawn.
    void loaded();
    void generationFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> load();
    QCoro::Task<std::optional<int>> showAllKpGenerationDialog(int firmCount);
    QCoro::Task<void> saveTemplateFromDialog(QPointer<TemplateEditDialog> dialog, EmailTemplate emailTemplate);
    QCoro::Task<void> scrollCardIntoView(qint64 firmId, int durationMs, double topFraction);
    void scheduleRefresh();
    void refresh();
    void refreshProgress();
    void rebuildGroups();
    void rebuildTemplates();
    void rebuildFirms();
    std::optional<Firm> listedFirm(qint64 firmId) const;
    void pressVariantChip(qint64 firmId, int slot);
    void showFirmMenu(const QModelIndex &index, const QPoint &globalPosition);
    QWidget *buildMainContent();
    QWidget *buildBottomBar();

    // Set in the constructor; unlike the widget pointers below, it has no default initialiser
    // here.
    GroupKpGenerationState *m_state;
    bool m_loadStarted = false;
    bool m_refreshPending = false;
    QStackedWidget *m_pages = nullptr;
    QLabel *m_groupsHeader = nullptr;
    QVBoxLayout *m_groupRows = nullptr;
    // The check box of each group, keyed by group id.
    QHash<qint64, QCheckBox *> m_groupBoxes;
    QString m_groupsSignature;
    QVBoxLayout *m_templateRows = nullptr;
    // The radio button and the whole row widget of each template, keyed by template id, so both
    // can be reached without walking m_templateRows.
    QHash<qint64, QRadioButton *> m_templateRadios;
    QHash<qint64, QWidget *> m_templateRowWidgets;
    QString m_templatesSignature;
    QLabel *m_firmsHeader = nullptr;
    QListView *m_firmList = nullptr;
    // The model and delegate behind m_firmList; firmIndex maps a firm id to a row of this model.
    GroupFirmListModel *m_firmModel = nullptr;
    GroupFirmCardDelegate *m_firmDelegate = nullptr;
    QLabel *m_noFirms = nullptr;
    QLabel *m_selectedGroupsLabel = nullptr;
    QLabel *m_templateLabel = nullptr;
    QLabel *m_modelLabel = nullptr;
    QLabel *m_startLabel = nullptr;
    QLabel *m_currentLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_remainingLabel = nullptr;
    QPushButton *m_jumpButton = nullptr;
    QPushButton *m_generateButton = nullptr;
    QPushButton *m_stopButton = nullptr;
};

} // namespace quillora
