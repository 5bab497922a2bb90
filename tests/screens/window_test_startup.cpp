// Linked into every test that makes windows: their scroll areas answer assistive tools as
// the application's do.

#include "screens/common/scroll_area_accessible.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

void guardScrollAreas()
{
    // Startup functions run before QApplication installs Qt's widget factory, which must
    // come first in the list: install on the first turn of the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { quillora::ScrollAreaAccessible::install(); },
                              Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(guardScrollAreas)
