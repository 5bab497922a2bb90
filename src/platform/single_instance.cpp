#include "platform/single_instance.h"

#include "platform/console.h"
#include "platform/folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

constexpr int kAskTimeoutMs = 2000;

QString lockFilePath(const QString &folder) { return folder + u"/quillora.lock"_s; }

QString folderHash(const QString &folder)
{
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex().left(24));
}

// Local socket names share one namespace per machine (named pipes on Windows, the temporary
// folder here): the folder's hash keeps two users, or two test homes, apart.
QString serverNameFor(const QString &folder) { return u"quillora-"_s + folderHash(folder); }

#if defined(Q_OS_UNIX)
// Whether someone else could rename or replace an entry of this folder: it is theirs, or they
// may write in it and it is not sticky (TMPDIR pointing at a shared folder of another kind).
bool othersCanReplaceEntriesOf(const struct stat &info)
{
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return true;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
}
#endif

// The temporary folder may be shared by every user of the machine (/tmp), and the fallback's
// name is known in advance: someone else may have made it first, as a folder of their own or
// as a link to one of ours. The name is looked at without following a link, and what is not
// our own folder is refused untouched; following it would change the mode of whatever it
// points to. The folders above are taken with their links resolved, each one that someone
// else could swap refused, so that nobody can change what the checked path names between the
// checks and the lock's use of it; ownPath is set to that resolved path. Returns why it
// cannot hold the lock, or nothing when it is ours.
QString claimOwnFolder(const QString &folder, QString &ownPath)
{
#if defined(Q_OS_UNIX)
    const QString parent = QFileInfo(folder).path();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent))
        return u"папку не удалось создать"_s;
    char *resolved = ::realpath(QFile::encodeName(parent).constData(), nullptr);
    if (!resolved)
        return u"папку не удалось проверить"_s;
    const QByteArray parentPath(resolved);
    ::free(resolved);
    QList<QByteArray> chain{QByteArray("/")};
    for (qsizetype i = 1; i < parentPath.size(); ++i) {
        if (parentPath[i] == '/')
            chain.append(parentPath.left(i));
    }
    if (parentPath != "/")
        chain.append(parentPath);
    for (const QByteArray &above : chain) {
        struct stat info {};
        if (::lstat(above.constData(), &info) != 0 || othersCanReplaceEntriesOf(info))
            return u"папку над ней может подменить другой пользователь: "_s + QFile::decodeName(above);
    }
    ownPath = QFile::decodeName(parentPath) + u'/' + QFileInfo(folder).fileName();
    const QByteArray path = QFile::encodeName(ownPath);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT)
            return u"папку не удалось проверить"_s;
        // Made with the mode from the start; a name someone else takes meanwhile fails the
        // look below rather than being used.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return u"папку не удалось создать"_s;
        if (::lstat(path.constData(), &info) != 0)
            return u"папку не удалось создать"_s;
    }
    if (S_ISLNK(info.st_mode))
        return u"на месте папки стоит ссылка"_s;
    if (!S_ISDIR(info.st_mode))
        return u"на месте папки стоит файл"_s;
    if (info.st_uid != ::getuid())
        return u"папка принадлежит другому пользователю"_s;
    // Ours and no link: nobody else can swap it for one in a sticky temporary folder.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return u"права папки не удалось изменить"_s;
    // A folder of ours that others could write in before (made under a loose umask) may hold
    // a lock someone else put there, naming a process that runs: it is not ours to honour.
    const QByteArray lock = QFile::encodeName(lockFilePath(ownPath));
    struct stat lockInfo {};
    if (::lstat(lock.constData(), &lockInfo) == 0 && (!S_ISREG(lockInfo.st_mode) || lockInfo.st_uid != ::getuid())
        && ::unlink(lock.constData()) != 0)
        return u"в папке лежит чужой файл блокировки"_s;
    return {};
#else
    ownPath = folder;
    return Folders::makePrivatePath(folder) ? QString() : u"папку не удалось создать"_s;
#endif
}

QString lockErrorText(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError:
        return u"нет прав на запись в папку"_s;
    case QLockFile::NoError:
    case QLockFile::LockFailedError:
    case QLockFile::UnknownError:
        break;
    }
    return u"файл не удалось создать"_s;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QString fallbackFolder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_fallbackFolder(std::move(fallbackFolder)),
      m_lockPath(lockFilePath(m_folder)), m_serverName(serverNameFor(m_folder))
{
}

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : SingleInstance(folder, fallbackFolderFor(folder), parent)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (holdsLock())
        m_lock->unlock();
}

QString SingleInstance::userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString SingleInstance::fallbackFolderFor(const QString &folder)
{
    // Not the socket's own name: on Unix the socket is a file of that name in this folder.
    return QDir::tempPath() + u"/quillora-lock-"_s + folderHash(folder);
}

SingleInstance::Outcome SingleInstance::acquire()
{
    if (holdsLock())
        return Outcome::Acquired;
    m_failure.clear();
    switch (tryLockIn(m_folder, false)) {
    case Attempt::Locked: {
        // A process that started while the data folder could not hold the lock holds the
        // fallback one, and is just as much the running Quillora.
        const QString fallbackLock = lockFilePath(m_fallbackFolder);
        if (QFileInfo::exists(fallbackLock)) {
            QLockFile probe(fallbackLock);
            probe.setStaleLockTime(0);
            if (!probe.tryLock(0) && probe.error() == QLockFile::LockFailedError) {
                m_lock->unlock();
                m_lock.reset();
                m_lockPath = fallbackLock;
                askRunningToShow();
                return Outcome::AlreadyRunning;
            }
        }
        listen();
        return Outcome::Acquired;
    }
    case Attempt::HeldByOther:
        askRunningToShow();
        return Outcome::AlreadyRunning;
    case Attempt::Failed:
        break;
    }
    switch (tryLockIn(m_fallbackFolder, true)) {
    case Attempt::Locked:
        Console::print(u"The lock lives in "_s + m_lockPath + u": "_s + m_failure);
        listen();
        return Outcome::Acquired;
    case Attempt::HeldByOther:
        askRunningToShow();
        return Outcome::AlreadyRunning;
    case Attempt::Failed:
        break;
    }
    Console::print(u"No instance lock could be made: "_s + m_failure);
    return Outcome::Unavailable;
}

SingleInstance::Attempt SingleInstance::tryLockIn(const QString &folder, bool mustBeOwn)
{
    QString path = lockFilePath(folder);
    const auto failed = [&](const QString &reason) {
        if (!m_failure.isEmpty())
            m_failure += u'\n';
        m_failure += path + u": "_s + reason;
        return Attempt::Failed;
    };
    // The lock names this process and its machine: the user's alone, as the other data.
    if (mustBeOwn) {
        QString ownFolder;
        const QString reason = claimOwnFolder(folder, ownFolder);
        if (!reason.isEmpty())
            return failed(reason);
        path = lockFilePath(ownFolder);
    } else if (!Folders::makePrivatePath(folder)) {
        return failed(u"папку не удалось создать"_s);
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the whole life of the process: never stale by age, only when its owner is gone.
    lock->setStaleLockTime(0);
    // tryLock removes a lock whose process no longer runs and takes it.
    if (lock->tryLock(0)) {
        Folders::makePrivateFile(path);
        m_lock = std::move(lock);
        m_lockPath = path;
        return Attempt::Locked;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        m_lockPath = path;
        return Attempt::HeldByOther;
    }
    return failed(lockErrorText(lock->error()));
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
