#include "platform/app_error.h"
#include "data/store/local_storage_service.h"
#include "platform/console.h"
#include "platform/quit_signal.h"
#include "platform/single_instance.h"
#include "screens/app_startup.h"
#include "screens/app_window.h"
#include "screens/common/atspi_request_guard.h"
#include "screens/common/guarded_accessible.h"
#include "screens/common/scroll_area_accessible.h"
#include "screens/common/theme.h"
#include "screens/qt_translations.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

QCoro::Task<void> startUp(AppWindow *window)
{
    QPointer<AppWindow> target(window);
    QString failure;
    try {
        co_await AppStartup::run(*window);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure.isEmpty())
        co_return;
    Console::print(u"Start-up failed: "_s + failure);
    // The reason may quote a path or a library's message: never read it as markup.
    QMessageBox box(QMessageBox::Critical, u"Quillora"_s, u"Не удалось запустить приложение: "_s + failure,
                    QMessageBox::Ok, target);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    // An import prints a line per row; the console must not slow it down.
    Console::installBufferedWriter();
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Quillora"_s);
    QApplication::setOrganizationName(u"Quillora"_s);
    QApplication::setApplicationDisplayName(u"Quillora"_s);
    QtTranslations::install(app);
    // Closing may only hide the window to the tray; the window says when the process ends.
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::apply(app);
    ScrollAreaAccessible::install();
    GuardedAccessible::install();
    AtSpiRequestGuard::install();

    // Before anything is read from the account: a second process would send the same
    // campaigns and overwrite the first one's files.
    SingleInstance instance(SingleInstance::userDataFolder());
    switch (instance.acquire()) {
    case SingleInstance::Outcome::Acquired:
        break;
    case SingleInstance::Outcome::AlreadyRunning:
        return 0;
    case SingleInstance::Outcome::Unavailable: {
        // Without a lock a second start could not be told apart: refuse rather than risk it.
        QMessageBox box(QMessageBox::Critical, u"Quillora"_s,
                        u"Quillora не запущена: не удалось создать файл блокировки, который не даёт запустить "
                        u"вторую копию приложения (две копии отправили бы одни и те же рассылки и перезаписали бы "
                        u"файлы друг друга).\n\n"_s
                            + instance.failure()
                            + u"\n\nОсвободите место на диске или проверьте права на эти папки и запустите Quillora снова."_s,
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    }

    AppWindow window;
    // A later start, for example while this window hides in the tray, brings it back.
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    QObject::connect(&window, &AppWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // A shutdown ends the process without a quit: SIGTERM on Linux becomes one, and the
    // end of a Windows session (asked through the session manager) writes what is pending,
    // as a quit would.
    QuitSignal quitSignal;
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [](QSessionManager &) { LocalStorageService::instance().finishWrites(); });
#endif
    window.centreOnCursorScreen();
    window.show();
    window.raise();
    window.activateWindow();

    // Inside the event loop, so that a failed start can end it with an exit code.
    std::optional<QCoro::Task<void>> startup;
    QTimer::singleShot(0, &window, [&startup, &window] { startup.emplace(startUp(&window)); });
    return app.exec();
}
