/*
 * Two connections watch the dialog, one for finished and one for destroyed; whichever fires first
 * cuts both, so only it resumes the waiting coroutine.
 */
#include "screens/common/dialog_closed.h"

#include <QCoreApplication>

namespace quillora {

// Drops both connections, so neither handler can reach this object after it is gone.
DialogClosed::~DialogClosed() { disconnectAll(); }

void DialogClosed::await_suspend(std::coroutine_handle<> awaiter)
{
    m_finished = QObject::connect(m_dialog.data(), &QDialog::finished, m_dialog.data(), [this, awaiter](int result) {
        disconnectAll();
        m_result = result;
        awaiter.resume();
    });
    // The application as context: the dialog itself is going.
    m_destroyed = QObject::connect(m_dialog.data(), &QObject::destroyed, QCoreApplication::instance(), [this, awaiter] {
        disconnectAll();
        // Queued, so the coroutine runs only once the dialog has finished being destroyed; no
        // result is stored on this path.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [awaiter] { awaiter.resume(); }, Qt::QueuedConnection);
    });
}

void DialogClosed::disconnectAll()
{
    QObject::disconnect(m_finished);
    QObject::disconnect(m_destroyed);
}

} // namespace quillora
