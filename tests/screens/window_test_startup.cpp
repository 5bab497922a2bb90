// Linked into every test that makes windows: their scroll areas, item views and fields answer
// assistive tools as the application's do.

#include "screens/common/atspi_request_guard.h"
#include "screens/common/guarded_accessible.h"
#include "screens/common/scroll_area_accessible.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

void guardAccessibility()
{
    // Startup functions run before QApplication installs Qt's widget factory, which must
    // come first in the list: install on the first turn of the event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
        quillora::ScrollAreaAccessible::install();
        quillora::GuardedAccessible::install();
        quillora::AtSpiRequestGuard::install();
    },
                              Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(guardAccessibility)
