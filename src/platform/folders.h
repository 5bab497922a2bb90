#pragma once

#include <QFileDevice>
#include <QString>

namespace quillora {

// The user's known folders, and the folders and files of our own that hold the user's data.
// On a shared Unix machine those are the owner's alone (folders 0700, files 0600), whatever
// the umask; on Windows the profile they live in already is private, and nothing changes.
class Folders {
public:
    // The Documents folder (QStandardPaths::DocumentsLocation), without a trailing slash.
    static QString documentsPath();

    // Creates path with any missing parents, as QDir::mkpath does. On Unix each folder it
    // creates, and path itself also when it existed before, is made 0700. False when the
    // folder could not be made.
    static bool makePrivatePath(const QString &path);
    // Makes an open (or just committed) file 0600 on Unix.
    static void makePrivate(QFileDevice &file);
    // Makes the file at path 0600 on Unix, creating it empty when it is missing (a program
    // that then writes it keeps the mode of the file it finds).
    static void makePrivateFile(const QString &path);
};

} // namespace quillora
