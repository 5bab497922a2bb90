#pragma once

#include "data/firm_dao.h"
#include "models/record_map.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace quillora {

// One run of a multi-file firm import: the files one after another through
// FirmDao::importFirmsFromFile, either each into a group named after the file (found by its
// exact name or created) or all into one chosen group. It writes the run's log lines and one
// result map per file through its hooks and stops at its next line once alive() says the
// screen is gone.
class FirmFilesImport {
public:
    struct Hooks {
        // The files as they are now; read again before every file, so emptying them ends the
        // run after the file in progress.
        std::function<QStringList()> files;
        std::function<void(const QString &message)> log;
        // A file's result under its file name; a name seen before replaces its entry.
        std::function<void(const QString &fileName, const RecordMap &result)> fileResult;
        // Between the last file and the closing lines.
        std::function<void()> filesDone;
        // False once the screen is closed.
        std::function<bool()> alive;
    };

    struct Totals {
        qint64 imported = 0;
        qint64 skipped = 0;
        int done = 0;
        int failed = 0;
        // Set when the firms of a file stayed in memory because saving them failed.
        std::optional<QString> saveFailure;
    };

    static constexpr std::chrono::milliseconds kPauseAfterFile{200};
    static constexpr std::chrono::milliseconds kPauseAfterGroup{100};
    static const QString kSeparator;

    FirmFilesImport(FirmDao &firmDao, Hooks hooks);

    // The results are nothing when the run stopped because its screen was closed.
    QCoro::Task<std::optional<Totals>> runGroupPerFile();
    QCoro::Task<std::optional<Totals>> runIntoGroup(qint64 groupId, QString groupName);

    // The part after the last slash or backslash; the whole path when it has none.
    static QString fileNameOf(const QString &path);
    // The file name up to its last point; the whole name when it has none.
    static QString groupNameOf(const QString &fileName);

private:
    struct Stopped {};

    void say(const QString &message);
    void store(const QString &fileName, const RecordMap &result);
    QCoro::Task<std::optional<Totals>> run(std::optional<qint64> groupId, QString groupName);
    QCoro::Task<qint64> groupForFile(const QString &fileName, const QString &groupName, bool &existed);

    FirmDao &m_firmDao;
    Hooks m_hooks;
};

} // namespace quillora
