#include "screens/app_window.h"

#include "screens/common/navigator.h"
#include "screens/login_screen.h"
#include "screens/main_screen_with_tray.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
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
    // Until the start-up load of the account's records has finished and showHome() puts the
    // first screen in: the window is drawn at once and says why it is still empty.
    auto *loading = new QLabel(u"Загрузка данных…"_s);
    loading->setObjectName(u"AppLoading"_s);
    loading->setAlignment(Qt::AlignCenter);
    m_navigator->setRoot(loading);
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
    const QRect placed = placement(screen->availableGeometry(), size());
    resize(placed.size());
    move(placed.topLeft());
}

QRect AppWindow::placement(const QRect &available, const QSize &wanted)
{
    // On a screen smaller than the window (a 1366 × 768 laptop) plain centring would push the
    // title bar above the screen's top edge, where the window can no longer be grabbed.
    const QSize size = wanted.boundedTo(available.size());
    return {available.left() + (available.width() - size.width()) / 2,
            available.top() + (available.height() - size.height()) / 2, size.width(), size.height()};
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace quillora
