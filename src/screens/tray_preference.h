#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <optional>

namespace quillora {

// The "minimize_to_tray" setting as the window shell follows it: the settings screen stores
// a change through here, and the shell hears of it at once through changed().
class TrayPreference : public QObject {
    Q_OBJECT
public:
    static TrayPreference &instance();

    QCoro::Task<bool> load();
    // Stores the value and then announces it; throws (announcing nothing) when storing fails.
    QCoro::Task<void> store(bool minimizeToTray);

    // Whether the platform shows a system tray. Without one, hiding the window would leave no
    // way back to it, so the setting then acts as off.
    static bool isTrayAvailable();
    static void setTrayAvailableForTesting(std::optional<bool> available);

Q_SIGNALS:
    void changed(bool minimizeToTray);

private:
    TrayPreference() = default;
};

} // namespace quillora
