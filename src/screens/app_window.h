#pragma once

#include <QWidget>

namespace quillora {

class Navigator;

// The application's one window: 1200 × 800, centred on the screen under the mouse cursor,
// titled "Quillora". Its navigator holds the sign-in screen or the tray shell, with pushed
// screens above; its message bar serves every screen in it.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    // Shows the tray shell around the main window (signed in) or the sign-in screen.
    void showHome(bool isLoggedIn);
    void centreOnCursorScreen();
    // The window's place in a screen's available area: centred, shrunk to fit when the area is
    // smaller, its top left corner never outside the area.
    static QRect placement(const QRect &available, const QSize &wanted);

Q_SIGNALS:
    // The window was really closed (not hidden to the tray): the process ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Navigator *m_navigator = nullptr;
};

} // namespace quillora
