#include "screens/app_window.h"

#include "screens/common/navigator.h"
#include "screens/login_screen.h"
#include "screens/main_screen_with_tray.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

AppWindow::AppWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"AppWindow"_s);
    setWindowTitle(u"Quillora"_s);
    setWindowIcon(QIcon(u":/assets/tray_icon.png"_s));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(this);
    layout->addWidget(m_navigator);
    resize(1200, 800);
}

void AppWindow::showHome(bool isLoggedIn)
{
    if (isLoggedIn)
        m_navigator->setRoot(new MainScreenWithTray);
    else
        m_navigator->setRoot(new LoginScreen);
}

void AppWindow::centreOnCursorScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace quillora
