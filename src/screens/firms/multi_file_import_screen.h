#pragma once

#include "models/firm_group.h"
#include "models/record_map.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quillora {

class Card;
class CreateGroupDialog;
class ImportLogCard;

// The multi-file firm import screens: pick several XLSX or CSV files and import them one
// after another, showing a timestamped log, one result card per file and a summary. Where
// the firms go is the mode: each file into a group named after it, or all into one group
// chosen (or created) on the screen.
class MultiFileImportScreen : public QWidget {
    Q_OBJECT

public:
    bool isImporting() const { return m_isImporting; }
    QStringList logs() const { return m_logs; }
    QStringList selectedFiles() const { return m_selectedFiles; }
    // File name → the file's result, in the order the files were first done.
    const RecordMap &importResults() const { return m_importResults; }
    std::optional<qint64> selectedGroupId() const { return m_selectedGroupId; }

protected:
    enum class Mode { GroupPerFile, OneGroup };

    // onImportComplete is called at the end of every run.
    MultiFileImportScreen(Mode mode, std::function<void()> onImportComplete, QWidget *parent);

    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> pickFiles();
    QCoro::Task<void> importAllFiles();
    QCoro::Task<void> loadGroups();
    void showCreateGroupDialog();
    QCoro::Task<void> createGroup(QString name, QString description);
    void addLog(const QString &message);
    void clearAll();
    void onGroupActivated(int index);
    void fillGroupSelector();
    void showResults();
    QWidget *resultCard(const QString &fileName, const RecordMap &result, QWidget *parent) const;
    void refresh();

    const Mode m_mode;
    std::function<void()> m_onImportComplete;

    QStringList m_selectedFiles;
    QStringList m_shownFiles;
    bool m_isImporting = false;
    RecordMap m_importResults;
    QStringList m_logs;
    std::optional<qint64> m_selectedGroupId;
    QList<FirmGroup> m_groups;
    bool m_groupsStarted = false;
    bool m_groupsLoaded = false;

    QLabel *m_filesTitle = nullptr;
    QListWidget *m_fileList = nullptr;
    QPushButton *m_pickButton = nullptr;
    QToolButton *m_clearButton = nullptr;
    QPushButton *m_createGroupButton = nullptr;
    QProgressBar *m_groupsSpinner = nullptr;
    QComboBox *m_groupSelector = nullptr;
    QPushButton *m_importButton = nullptr;
    ImportLogCard *m_logCard = nullptr;
    Card *m_resultsCard = nullptr;
    QVBoxLayout *m_resultCards = nullptr;
};

} // namespace quillora
