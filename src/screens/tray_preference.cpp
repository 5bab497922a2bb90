/*
 * Gives the process one access point to the tray setting. load and store go through
 * LocalStorageService, and store announces the new value only after writing it. Tray availability
 * is asked of Qt unless a test override is set.
 */
#include "screens/tray_preference.h"

#include "data/store/local_storage_service.h"

#include <QSystemTrayIcon>

namespace quillora {

namespace {
std::optional<bool> g_trayAvailableOverride;
}

TrayPreference &TrayPreference::instance()
{
    // Allocated once and never deleted, so the instance lives until the process ends.
    static TrayPreference *preference = new TrayPreference;
    return *preference;
}

QCoro::Task<bool> TrayPreference::load() { co_return co_await LocalStorageService::instance().getMinimizeToTray(); }

QCoro::Task<void> TrayPreference::store(bool minimizeToTray)
{
    co_await LocalStorageService::instance().setMinimizeToTray(minimizeToTray);
    // Reached only once the write has completed; a throw from setMinimizeToTray skips the signal.
    Q_EMIT changed(minimizeToTray);
}

bool TrayPreference::isTrayAvailable()
{
    // A set override, true or false, takes the place of the platform's answer; passing
    // std::nullopt restores the platform's answer.
    if (g_trayAvailableOverride)
        return *g_trayAvailableOverride;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayPreference::setTrayAvailableForTesting(std::optional<bool> available)
{
    g_trayAvailableOverride = available;
}

} // namespace quillora
