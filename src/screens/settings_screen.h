#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace quillora {

class ToggleSwitch;

// The user's window behaviour setting ("minimize_to_tray"), pushed over the main window by the
// dashboard. The switch only ever shows the stored value: a change shows once it is stored.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    bool minimizeToTray() const { return m_minimizeToTray; }
    ToggleSwitch *traySwitch() const { return m_switch; }
    QCoro::Task<void> saveMinimizeToTray(bool value);

Q_SIGNALS:
    void loaded();
    void saved(bool value);

private:
    QCoro::Task<void> load();
    void showValue();

    QStackedWidget *m_body = nullptr;
    ToggleSwitch *m_switch = nullptr;
    QLabel *m_trayNote = nullptr;
    bool m_minimizeToTray = false;
    bool m_isLoading = true;
    bool m_saving = false;
};

} // namespace quillora
