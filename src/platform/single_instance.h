#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace quillora {

// One Quillora per user. Two processes on one account would each send the same campaign and
// each rewrite the account's files from their own memory, so a second start only asks the
// running one to show its window and then ends. The running one holds a lock file in the
// user's data folder and listens on a local socket named after that folder; a lock left by a
// process that was killed is taken over. When the data folder cannot hold the lock (it cannot
// be made or written), the lock lives in the user's temporary folder instead, under a name
// taken from the data folder, so every start of this user meets the same one. Both work the
// same on Windows.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // This process is the one to run: it holds a lock and listens for later starts.
        Acquired,
        // Another live process holds the lock; it has been asked to show its window.
        AlreadyRunning,
        // No lock could be made in either folder: a second copy could not be told apart, so
        // the application must not start (failure() says why).
        Unavailable,
    };

    // folder: where the lock file lives, the application passes userDataFolder();
    // fallbackFolder: where it lives when folder cannot hold it (fallbackFolderFor(folder)).
    SingleInstance(QString folder, QString fallbackFolder, QObject *parent = nullptr);
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The application's data folder of this user (QStandardPaths::AppLocalDataLocation).
    static QString userDataFolder();
    // A folder of the user's temporary folder named after folder.
    static QString fallbackFolderFor(const QString &folder);

    Outcome acquire();
    bool holdsLock() const { return m_lock && m_lock->isLocked(); }
    // The lock file held, or the one in folder while none is.
    QString lockPath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }
    // Why no lock could be had: both paths and their errors, for the user to read.
    QString failure() const { return m_failure; }

Q_SIGNALS:
    // A later start asked this process to show its window.
    void activationRequested();

private:
    enum class Attempt { Locked, HeldByOther, Failed };
    Attempt tryLockIn(const QString &folder, bool mustBeOwn);
    void listen();
    void askRunningToShow() const;

    QString m_folder;
    QString m_fallbackFolder;
    QString m_lockPath;
    QString m_serverName;
    QString m_failure;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace quillora
