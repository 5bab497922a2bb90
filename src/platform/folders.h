#pragma once

#include <QString>

namespace quillora {

// The user's known folders.
class Folders {
public:
    // The Documents folder (QStandardPaths::DocumentsLocation), without a trailing slash.
    static QString documentsPath();
};

} // namespace quillora
