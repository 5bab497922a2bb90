/*
 * Drives a screen's loads through one stage value. start marks the stage pending and redraws, then
 * waits for the fetch and records done or failed before redrawing again. reload leaves the stage
 * alone, except that it clears a failure when ShowList was chosen.
 */
#include "screens/common/first_load.h"

#include "platform/app_error.h"
#include "platform/console.h"

#include <QPointer>

namespace quillora {

FirstLoad::FirstLoad(QObject *screen, Fetch fetch, Show show, AfterFailure afterFailure)
    : m_screen(screen), m_fetch(std::move(fetch)), m_show(std::move(show)), m_afterFailure(afterFailure)
{
}

QCoro::Task<void> FirstLoad::start(QString failureLog)
{
    // This object is a member of the screen, so once the screen is gone nothing may be touched
    // after a wait.
    const QPointer<QObject> screen(m_screen);
    m_stage = Stage::Pending;
    m_show();
    try {
        co_await m_fetch();
        if (!screen)
            co_return;
        m_stage = Stage::Done;
    } catch (const std::exception &error) {
        if (!screen)
            co_return;
        if (!failureLog.isEmpty())
            Console::print(failureLog + errorText(error));
        m_stage = Stage::Failed;
    }
    m_show();
}

QCoro::Task<void> FirstLoad::reload(QString failureLog)
{
    const QPointer<QObject> screen(m_screen);
    try {
        co_await m_fetch();
        if (!screen)
            co_return;
    } catch (const std::exception &error) {
        if (screen && !failureLog.isEmpty())
            Console::print(failureLog + errorText(error));
        // A failed later load keeps the stage as it was and does not redraw.
        co_return;
    }
    if (m_stage == Stage::Failed && m_afterFailure == AfterFailure::ShowList)
        m_stage = Stage::Done;
    m_show();
}

} // namespace quillora
