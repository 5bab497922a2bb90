#include "platform/console.h"

#include <QDebug>

namespace quillora {

void Console::print(const QString &line) { qInfo().noquote() << line; }

} // namespace quillora
