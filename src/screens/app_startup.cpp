#include "screens/app_startup.h"

#include "platform/credential_store.h"
#include "platform/sqlite_check.h"
#include "screens/app_window.h"
#include "screens/common/message_bar.h"
#include "services/account/auth_service.h"
#include "data/store/local_storage_service.h"

#include <QPointer>

namespace quillora {

namespace {
constexpr int kLockedMessageMs = 20000;
}

QCoro::Task<void> AppStartup::run(AppWindow &window)
{
    QPointer<AppWindow> target(&window);
    SqliteCheck::verify();
    co_await LocalStorageService::instance().init();
    const bool isLoggedIn = co_await AuthService::isAuthenticated();
    // A locked storage hides the sign-in token and every key: say so, rather than let the
    // sign-in screen and empty keys suggest that nothing was ever saved.
    const bool locked = co_await CredentialStore::isLocked();
    if (!target)
        co_return;
    target->showHome(isLoggedIn);
    if (locked)
        MessageBar::show(target, CredentialStore::lockedMessage(), MessageBar::Kind::Error, kLockedMessageMs);
}

} // namespace quillora
