#include "platform/folders.h"

#include <QStandardPaths>

namespace quillora {

QString Folders::documentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace quillora
