/*
 * Opens a file dialog with open() and waits for it through DialogClosed. Unless the dialog was
 * destroyed with its parent, it then takes the chosen paths, hands the keyboard back to the
 * parent's window and deletes the dialog later. handBack hides the dialog's completion pop-ups,
 * activates the window again and queues a focus move, and nextControl finds the control to focus
 * by walking the focus chain.
 */
#include "screens/common/file_open_dialog.h"

#include "screens/common/dialog_closed.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QPointer>

namespace quillora {

namespace {

bool takesTab(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0;
}

} // namespace

QCoro::Task<QStringList> FileOpenDialog::choose(QWidget *parent, const QString &title, const QString &nameFilter,
                                                bool multiple, const QString &objectName)
{
    // The focused control is kept only when it lies in the parent's window; one anywhere else is
    // dropped, and handBack then falls back to the parent.
    QPointer<QWidget> opener = QApplication::focusWidget();
    if (opener && parent && opener->window() != parent->window())
        opener = nullptr;
    QPointer<QWidget> owner = parent;
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setObjectName(objectName);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
    // open(), not exec(): the event loop keeps running; a native dialog runs off the window's thread.
    dialog->open();
    const std::optional<int> result = co_await DialogClosed(dialog.data());
    QStringList paths;
    // A null pointer here means the dialog went while it was awaited, so there are no paths and no
    // handing back.
    if (dialog) {
        if (result == QDialog::Accepted)
            paths = dialog->selectedFiles();
        // A cancel and an accept with no files both count as no choice.
        handBack(dialog, owner, opener, !paths.isEmpty());
        // Not deleted at once: the coroutine is running here from inside the dialog's own finished
        // signal.
        dialog->deleteLater();
    }
    co_return paths;
}

void FileOpenDialog::handBack(QFileDialog *dialog, QWidget *parent, QWidget *opener, bool chosen)
{
    for (QCompleter *completer : dialog->findChildren<QCompleter *>()) {
        if (QWidget *list = completer->popup(); list && list->isVisible())
            list->hide();
    }
    if (parent == nullptr)
        return;
    QWidget *window = parent->window();
    window->activateWindow();
    window->raise();
    // Queued: the caller shows the choice first, and the control after the opener may only
    // now be enabled or shown.
    QPointer<QWidget> target = opener ? opener : parent;
    QPointer<QWidget> windowGuard = window;
    QMetaObject::invokeMethod(
        window,
        [target, windowGuard, chosen] {
            if (!windowGuard)
                return;
            QWidget *focus = nullptr;
            // A target that has moved to another window is passed over, and the first control
            // after the window itself gets the focus instead.
            if (target && target->window() == windowGuard)
                focus = chosen || !takesTab(target) ? nextControl(target) : target.data();
            if (focus == nullptr)
                focus = nextControl(windowGuard);
            if (focus != nullptr)
                focus->setFocus(Qt::TabFocusReason);
        },
        Qt::QueuedConnection);
}

QWidget *FileOpenDialog::nextControl(QWidget *after)
{
    QWidget *window = after->window();
    QWidget *widget = after;
    // Stops when the chain wraps back to the starting control, or at a null link.
    while ((widget = widget->nextInFocusChain()) != nullptr && widget != after) {
        if (widget->window() == window && widget != window && takesTab(widget))
            return widget;
    }
    return nullptr;
}

} // namespace quillora
