#include "platform/single_instance.h"

#include "platform/console.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

constexpr int kAskTimeoutMs = 2000;

QString lockFilePath(const QString &folder) { return folder + u"/quillora.lock"_s; }

// Local socket names share one namespace per machine (named pipes on Windows, the temporary
// folder here): the folder's hash keeps two users, or two test homes, apart.
QString serverNameFor(const QString &folder)
{
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256);
    return u"quillora-"_s + QString::fromLatin1(hash.toHex().left(24));
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_lockPath(lockFilePath(m_folder)),
      m_serverName(serverNameFor(m_folder)), m_lock(m_lockPath)
{
    // Held for the whole life of the process: never stale by age, only when its owner is gone.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock.isLocked())
        m_lock.unlock();
}

QString SingleInstance::userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

bool SingleInstance::acquire()
{
    if (m_lock.isLocked())
        return true;
    QDir().mkpath(m_folder);
    // tryLock removes a lock whose process no longer runs and takes it.
    if (m_lock.tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        Console::print(u"Could not make the lock file "_s + m_lockPath + u"; starting without it"_s);
        return true;
    }
    askRunningToShow();
    return false;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours, so a socket of that name was left by a process that was killed.
    QLocalServer::removeServer(m_serverName);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            Q_EMIT activationRequested();
        }
    });
    if (!m_server->listen(m_serverName))
        Console::print(u"A later start cannot reach this one: "_s + m_server->errorString());
}

void SingleInstance::askRunningToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kAskTimeoutMs)) {
        Console::print(u"Quillora is running already but did not answer: "_s + socket.errorString());
        return;
    }
    // The connection itself is the request.
    socket.disconnectFromServer();
}

} // namespace quillora
