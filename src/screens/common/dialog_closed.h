#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <optional>

namespace quillora {

// co_await DialogClosed(dialog): resumes with the dialog's result when it finishes, or with
// nothing when it is destroyed unfinished, as when its screen goes while it is open. A bare
// wait on QDialog::finished never resumes then, and the suspended coroutine's frame, with
// everything it holds, would live for ever. After a destruction the coroutine resumes from the
// event loop, not inside the destructor, so it never meets a half-destroyed screen.
class DialogClosed {
public:
    explicit DialogClosed(QDialog *dialog) : m_dialog(dialog) {}
    ~DialogClosed();
    // Moved only before it is awaited (the coroutine's machinery takes it by value); once
    // suspended, the connections point at this very object.
    DialogClosed(DialogClosed &&) = default;
    DialogClosed &operator=(DialogClosed &&) = delete;

    bool await_ready() const noexcept { return !m_dialog; }
    void await_suspend(std::coroutine_handle<> awaiter);
    std::optional<int> await_resume() const noexcept { return m_result; }

private:
    void disconnectAll();

    QPointer<QDialog> m_dialog;
    std::optional<int> m_result;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
};

} // namespace quillora
