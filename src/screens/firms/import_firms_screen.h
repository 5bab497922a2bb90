#pragma once

#include "models/firm_group.h"
#include "models/record_map.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace quillora {

class Card;
class ImportLogCard;

// Imports the firms of one XLSX or CSV file, optionally into one firm group, and shows the
// run's log, its counters and the rows that were not stored, with their reasons.
class ImportFirmsScreen : public QWidget {
    Q_OBJECT

public:
    // The file chooser: the chosen path, or nothing when the user cancelled.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent)>;

    // onImportComplete is called after every run that completed.
    explicit ImportFirmsScreen(std::function<void()> onImportComplete = {}, QWidget *parent = nullptr);

    // Tests replace the platform's file dialog; an empty picker restores it.
    static void setFilePickerForTesting(FilePicker picker);

    bool isImporting() const { return m_isImporting; }
    QStringList logs() const { return m_logs; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> pickFile();
    QCoro::Task<void> importFirms();
    QCoro::Task<void> loadGroups();
    void addLog(const QString &message);
    void chooseFile(const QString &path);
    void onGroupActivated(int index);
    void fillGroupSelector();
    void applyResult(const RecordMap &result);
    void clearResults();
    void refresh();

    std::function<void()> m_onImportComplete;

    std::optional<QString> m_selectedFile;
    std::optional<QString> m_selectedFileName;
    bool m_isImporting = false;
    std::optional<qint64> m_selectedGroupId;
    QList<FirmGroup> m_groups;
    bool m_groupsLoaded = false;
    bool m_groupsStarted = false;
    qint64 m_importedCount = 0;
    qint64 m_skippedCount = 0;
    qint64 m_skippedNoEmail = 0;
    qint64 m_skippedDuplicateInFile = 0;
    qint64 m_skippedAlreadyInDB = 0;
    qint64 m_skippedError = 0;
    QList<RecordMap> m_skippedDetails;
    QStringList m_logs;

    QLabel *m_fileName = nullptr;
    QPushButton *m_pickButton = nullptr;
    QProgressBar *m_groupsSpinner = nullptr;
    QComboBox *m_groupSelector = nullptr;
    QPushButton *m_importButton = nullptr;
    ImportLogCard *m_logCard = nullptr;
    Card *m_resultsCard = nullptr;
    QLabel *m_importedLabel = nullptr;
    QLabel *m_skippedLabel = nullptr;
    QWidget *m_breakdown = nullptr;
    QList<QLabel *> m_breakdownCounts;
    QWidget *m_detailsBox = nullptr;
    QLabel *m_detailsTitle = nullptr;
    QListWidget *m_details = nullptr;
};

} // namespace quillora
