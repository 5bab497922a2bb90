#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace quillora {

// Where a list screen's first load stands, and the loads themselves. The body shows a spinner
// until the first load has ended and "Ошибка загрузки данных" when it failed; a later load
// replaces the list without the spinner, and one that fails leaves the list as it was. A member
// of its screen: every step after a wait first checks that the screen still exists.
class FirstLoad {
public:
    // Whether a later load that works takes the body out of a failed first load.
    enum class AfterFailure { KeepError, ShowList };
    // Fetches the screen's data into the screen, without redrawing; throws when that fails.
    using Fetch = std::function<QCoro::Task<void>()>;
    // Redraws the body for where the load stands.
    using Show = std::function<void()>;

    FirstLoad(QObject *screen, Fetch fetch, Show show, AfterFailure afterFailure = AfterFailure::KeepError);

    bool started() const { return m_stage != Stage::NotStarted; }
    // True until the first load has ended, whether it worked or failed.
    bool isLoading() const { return m_stage == Stage::NotStarted || m_stage == Stage::Pending; }
    bool failed() const { return m_stage == Stage::Failed; }

    // The first load; failureLog (when not empty) goes before the error in the console.
    QCoro::Task<void> start(QString failureLog = {});
    // A later load, as start's.
    QCoro::Task<void> reload(QString failureLog = {});

private:
    enum class Stage { NotStarted, Pending, Failed, Done };

    QObject *m_screen;
    Fetch m_fetch;
    Show m_show;
    AfterFailure m_afterFailure;
    Stage m_stage = Stage::NotStarted;
};

} // namespace quillora
