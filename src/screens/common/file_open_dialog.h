#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace quillora {

// The file-open dialog of every screen that reads a file, shown without blocking the event
// loop (the window keeps redrawing and a run keeps logging while it is open).
//
// When it closes, the window that opened it gets the keyboard back, however the dialog was
// closed. Typing a name and pressing Enter leaves the name field's completion list open,
// and that list, a window of its own, keeps the keyboard grab after its dialog has gone:
// every key then went to the hidden dialog and only a mouse click brought them back. So the
// dialog's pop-ups are closed, the window is activated again and a control of it takes the
// focus: after a choice the one after the control that opened the dialog (chosen once the
// caller has shown the choice, so a control it enables counts), after a cancel that
// control itself.
class FileOpenDialog {
public:
    // The chosen paths in the dialog's order; empty when the user cancelled or the dialog
    // went with its parent.
    static QCoro::Task<QStringList> choose(QWidget *parent, const QString &title, const QString &nameFilter,
                                           bool multiple = false,
                                           const QString &objectName = QStringLiteral("fileOpenDialog"));

    // The keyboard back to the parent's window after the dialog has finished; the opener is
    // the control that had the focus when the dialog was opened.
    static void handBack(QFileDialog *dialog, QWidget *parent, QWidget *opener, bool chosen);
    // The control after the given one in Tab order within its window (visible, enabled, Tab
    // focus); nullptr when there is none.
    static QWidget *nextControl(QWidget *after);
};

} // namespace quillora
