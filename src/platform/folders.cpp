#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace quillora {
namespace {

#if defined(Q_OS_UNIX)
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
#endif

} // namespace

QString Folders::documentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool Folders::makePrivatePath(const QString &path)
{
#if defined(Q_OS_UNIX)
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    QDir root;
    for (const QString &folder : missing) {
        // Created with the mode from the start: no moment in which another user could enter.
        if (!root.mkdir(folder, kOwnerOnlyFolder) && !QFileInfo(folder).isDir())
            return false;
    }
    if (!QFileInfo(target).isDir())
        return false;
    // A folder an earlier version made under the umask is closed as well.
    QFile::setPermissions(target, kOwnerOnlyFolder);
    return true;
#else
    return QDir().mkpath(path);
#endif
}

void Folders::makePrivate(QFileDevice &file)
{
#if defined(Q_OS_UNIX)
    file.setPermissions(kOwnerOnlyFile);
#else
    Q_UNUSED(file);
#endif
}

void Folders::makePrivateFile(const QString &path)
{
#if defined(Q_OS_UNIX)
    QFile file(path);
    if (!file.exists()) {
        // Opened for appending: a file made meanwhile by someone else is never cut short.
        if (!file.open(QIODevice::Append))
            return;
    }
    makePrivate(file);
#else
    Q_UNUSED(path);
#endif
}

} // namespace quillora
