#include "screens/app_startup.h"

#include "platform/sqlite_check.h"
#include "screens/app_window.h"
#include "services/account/auth_service.h"
#include "data/store/local_storage_service.h"

#include <QPointer>

namespace quillora {

QCoro::Task<void> AppStartup::run(AppWindow &window)
{
    QPointer<AppWindow> target(&window);
    SqliteCheck::verify();
    co_await LocalStorageService::instance().init();
    const bool isLoggedIn = co_await AuthService::isAuthenticated();
    if (target)
        target->showHome(isLoggedIn);
}

} // namespace quillora
