#pragma once

#include <QCoro/QCoroTask>

namespace quillora {

class AppWindow;

// The start-up sequence after the window has been asked to appear: check SQLite, load the
// signed-in user's records, then show the main window (a token is stored) or the sign-in
// screen. Throws AppError when the application cannot start.
class AppStartup {
public:
    static QCoro::Task<void> run(AppWindow &window);
};

} // namespace quillora
