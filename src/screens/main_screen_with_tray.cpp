/*
 * Wraps the main screen in a shell that owns a tray icon and its two-item menu, and can turn
 * closing or minimising the enclosing window into hiding it. The constructor builds the main
 * screen, subscribes to the tray preference and starts an asynchronous read of it, so a change
 * made while the read is pending wins over the value read. On each show, the shell installs itself
 * as event filter on its top-level window, where close and minimise events are intercepted while
 * holdsCloseRequests() is true. exitApplication() sets a flag that lifts that hold, so the
 * following close goes through.
 */
#include "screens/main_screen_with_tray.h"

#include "platform/console.h"
#include "screens/main_screen.h"
#include "screens/tray_preference.h"
#include "screens/common/theme.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

MainScreenWithTray::MainScreenWithTray(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"MainScreenWithTray"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_mainScreen = new MainScreen(this);
    layout->addWidget(m_mainScreen);

    // Connected before readSetting() starts, so a change that arrives while the read is pending
    // sets m_settingChanged and keeps the older value read from overwriting it.
    connect(&TrayPreference::instance(), &TrayPreference::changed, this, [this](bool value) {
        m_settingChanged = true;
        setMinimizeToTray(value);
    });
    readSetting();

    m_menu = new QMenu(this);
    QAction *show = m_menu->addAction(u"Показать"_s);
    show->setObjectName(u"show_window"_s);
    m_menu->addSeparator();
    QAction *exit = m_menu->addAction(u"Выход"_s);
    exit->setObjectName(u"exit_app"_s);
    connect(show, &QAction::triggered, this, &MainScreenWithTray::showWindow);
    connect(exit, &QAction::triggered, this, &MainScreenWithTray::exitApplication);

    m_trayIcon = new QSystemTrayIcon(this);
    // trayIconImage() picks the ICO or PNG image.
    m_trayIcon->setIcon(trayIconImage());
    m_trayIcon->setContextMenu(m_menu);
    m_trayIcon->setToolTip(u"Quillora"_s);
    // Only a Trigger activation (usually a plain click) restores the window; the context menu
    // handles the other cases.
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showWindow();
    });
    // Where the platform has no tray the icon is created but never shown, and holdsCloseRequests()
    // stays false, so closing closes.
    if (TrayPreference::isTrayAvailable())
        m_trayIcon->show();
}

MainScreenWithTray::~MainScreenWithTray()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

QIcon MainScreenWithTray::trayIconImage()
{
    // Called before any resource path under :/assets is read.
    Theme::ensureResources();
    // The ICO path is used only if an ICO reader is installed and it can read the file; otherwise
    // the PNG is used.
    if (QImageReader::supportedImageFormats().contains("ico")) {
        QImageReader reader(u":/assets/tray_icon.ico"_s);
        if (reader.canRead())
            return QIcon(u":/assets/tray_icon.ico"_s);
    }
    return QIcon(u":/assets/tray_icon.png"_s);
}

QCoro::Task<void> MainScreenWithTray::readSetting()
{
    // The coroutine may resume after the shell is destroyed, so members are reached through a
    // guard pointer instead of this.
    QPointer<MainScreenWithTray> self(this);
    bool value = false;
    try {
        value = co_await TrayPreference::instance().load();
    } catch (const std::exception &error) {
        Console::print(u"MainScreenWithTray: reading minimize_to_tray failed: "_s + QString::fromUtf8(error.what()));
        // On failure the setting keeps its current value, false unless a change already came in.
        co_return;
    }
    // A value stored meanwhile by the settings screen is newer than the one read.
    if (self && !self->m_settingChanged)
        self->setMinimizeToTray(value);
}

void MainScreenWithTray::setMinimizeToTray(bool value) { m_minimizeToTray = value; }

bool MainScreenWithTray::holdsCloseRequests() const
{
    return m_minimizeToTray && !m_exiting && TrayPreference::isTrayAvailable();
}

void MainScreenWithTray::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    attachToWindow();
}

void MainScreenWithTray::attachToWindow()
{
    QWidget *w = window();
    // If the shell is itself the top-level window there is no outer window to watch, so nothing is
    // filtered; if the window is unchanged the filter is already in place.
    if (w == m_window || w == this)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = w;
    m_window->installEventFilter(this);
}

bool MainScreenWithTray::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Close && holdsCloseRequests()) {
            // Ignoring the close keeps the window alive, and returning true stops the event from
            // reaching it.
            event->ignore();
            hideWindow();
            return true;
        }
        if (event->type() == QEvent::WindowStateChange && m_window->isMinimized() && holdsCloseRequests()) {
            // Hiding inside the state change would be undone by the window system.
            QTimer::singleShot(0, this, &MainScreenWithTray::hideWindow);
        }
    }
    // Every other event, including a handled minimise, passes on unchanged.
    return QWidget::eventFilter(watched, event);
}

void MainScreenWithTray::hideWindow()
{
    if (m_window)
        m_window->hide();
}

void MainScreenWithTray::showWindow()
{
    // Falls back to window() when no window has been attached yet, such as before the first show.
    QWidget *w = m_window ? m_window.data() : window();
    // Clears only the minimised bit, so a maximised or full-screen state survives the restore.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

void MainScreenWithTray::exitApplication()
{
    // Must be set before close(): the close then reaches the event filter with
    // holdsCloseRequests() false and is not turned into a hide.
    m_exiting = true;
    QWidget *w = m_window ? m_window.data() : window();
    w->close();
}

} // namespace quillora
