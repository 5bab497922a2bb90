#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QMenu;
class QSystemTrayIcon;

namespace quillora {

class MainScreen;

// The shell around the main window: it owns the tray icon with its menu ("Показать",
// "Выход") and, while "minimize_to_tray" is on and the platform has a tray, turns closing and
// minimising the window into hiding it. The icon lives and dies with the shell, so signing
// out removes it and a new sign-in installs exactly one again.
class MainScreenWithTray : public QWidget {
    Q_OBJECT
public:
    explicit MainScreenWithTray(QWidget *parent = nullptr);
    ~MainScreenWithTray() override;

    MainScreen *mainScreen() const { return m_mainScreen; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *trayMenu() const { return m_menu; }

    // The shell's copy of the setting (false until it has been read).
    bool minimizeToTray() const { return m_minimizeToTray; }
    // Whether closing only hides the window: the setting is on and there is a tray.
    bool holdsCloseRequests() const;

    void showWindow();
    void hideWindow();
    // Closes the window for good, which ends the process.
    void exitApplication();

    // The tray icon image: the ICO, or the PNG beside it where no ICO reader is present.
    static QIcon trayIconImage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> readSetting();
    void setMinimizeToTray(bool value);
    void attachToWindow();

    MainScreen *m_mainScreen = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_menu = nullptr;
    QPointer<QWidget> m_window;
    bool m_minimizeToTray = false;
    bool m_settingChanged = false;
    bool m_exiting = false;
};

} // namespace quillora
