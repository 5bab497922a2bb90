#include "platform/console.h"

#include <QLoggingCategory>
#include <qlogging.h>

namespace quillora {

// The line goes to the message handler as qInfo() would send it, but without building a
// QDebug stream for it: an import writes several lines per firm, and the stream cost about
// six times the line itself.
bool Console::enabled() { return QLoggingCategory::defaultCategory()->isInfoEnabled(); }

void Console::print(const QString &line)
{
    if (enabled())
        qt_message_output(QtInfoMsg, QMessageLogContext(nullptr, 0, nullptr, "default"), line);
}

} // namespace quillora
