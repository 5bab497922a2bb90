#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace quillora {

// One Quillora per user. Two processes on one account would each send the same campaign and
// each rewrite the account's files from their own memory, so a second start only asks the
// running one to show its window and then ends. The running one holds a lock file in the
// user's data folder and listens on a local socket named after that folder; a lock left by a
// process that was killed is taken over. Both work the same on Windows.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock file lives; the application passes userDataFolder().
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The application's data folder of this user (QStandardPaths::AppLocalDataLocation).
    static QString userDataFolder();

    // True when this process is the one to run: it holds the lock and listens for later
    // starts. False when another live process holds it; that one has been asked to show its
    // window. A lock that cannot be made at all (the folder cannot be written) does not keep
    // the application from starting: true, without a lock.
    bool acquire();
    bool holdsLock() const { return m_lock.isLocked(); }
    QString lockPath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later start asked this process to show its window.
    void activationRequested();

private:
    void listen();
    void askRunningToShow() const;

    QString m_folder;
    QString m_lockPath;
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace quillora
