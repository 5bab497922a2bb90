#include "screens/app_startup.h"

#include "platform/credential_store.h"
#include "platform/sqlite_check.h"
#include "screens/app_window.h"
#include "screens/common/message_bar.h"
#include "services/account/auth_service.h"
#include "data/store/local_storage_service.h"

#include <QPointer>
#include <QStringList>

namespace quillora {

namespace {
constexpr int kLockedMessageMs = 20000;
// How every damaged-file notice ends, whichever file and folder it names.
const QString kDamagedNoticeEnd = QStringLiteral(" не сохраняются, пока файл не исправлен");
} // namespace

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
    // Without a sign-in the files are read again, and told of, for the account that signs in.
    if (isLoggedIn)
        tellLoadProblems(target, locked);
    else if (locked)
        MessageBar::show(target, CredentialStore::lockedMessage(), MessageBar::Kind::Error, kLockedMessageMs);
}

void AppStartup::tellLoadProblems(QWidget *window, bool credentialStoreLocked)
{
    QStringList lines;
    if (credentialStoreLocked)
        lines.append(CredentialStore::lockedMessage());
    const QStringList damagedFiles = LocalStorageService::instance().damagedFiles();
    for (const QString &file : damagedFiles)
        lines.append(LocalStorageService::damagedFileMessage(file));
    // The bar stays until dismissed, so one that told of the files of the account signed in
    // before would otherwise stay over this account's screens, naming a file it never read.
    if (damagedFiles.isEmpty()) {
        MessageBar *bar = MessageBar::find(window);
        if (bar && bar->isShowing() && bar->current().text.contains(kDamagedNoticeEnd))
            MessageBar::dismiss(window);
    }
    if (lines.isEmpty())
        return;
    // A damaged file stays damaged until the user repairs it: the bar stays until dismissed.
    const bool damaged = lines.size() > (credentialStoreLocked ? 1 : 0);
    MessageBar::show(window, lines.join(u'\n'), MessageBar::Kind::Error, damaged ? 0 : kLockedMessageMs);
}

} // namespace quillora
