#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace quillora {

class AppWindow;

// The start-up sequence after the window has been asked to appear: check SQLite, load the
// signed-in user's records, then show the main window (a token is stored) or the sign-in
// screen. Throws AppError when the application cannot start.
class AppStartup {
public:
    static QCoro::Task<void> run(AppWindow &window);
    // Tells in one red bar what the user must know once the account's records are loaded (at
    // start-up and after a sign-in): a locked credential storage, and each file that did not
    // load, whose list's changes are not kept until it is repaired.
    static void tellLoadProblems(QWidget *window, bool credentialStoreLocked);
};

} // namespace quillora
