#include "screens/common/dialog_button_box.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

bool isField(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return !line->isReadOnly() && qobject_cast<QComboBox *>(widget->parentWidget()) == nullptr
               && qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) == nullptr;
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        return !rich->isReadOnly();
    return qobject_cast<QComboBox *>(widget) != nullptr || qobject_cast<QAbstractSpinBox *>(widget) != nullptr;
}

} // namespace

DialogButtonBox::DialogButtonBox(QDialog *dialog, const QString &confirmText, const QString &cancelText)
    : QDialogButtonBox(dialog), m_dialog(dialog)
{
    setObjectName(u"dialogButtons"_s);
    m_cancel = addButton(cancelText, QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(u"cancelButton"_s);
    m_cancel->setProperty("flat", true);
    connect(this, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (!confirmText.isEmpty()) {
        m_confirm = addButton(confirmText, QDialogButtonBox::ActionRole);
        m_confirm->setObjectName(u"confirmButton"_s);
        // Only now that the button is inside the dialog does the dialog keep it as its default.
        m_confirm->setDefault(true);
    }
    dialog->installEventFilter(this);
}

QWidget *DialogButtonBox::firstField(QWidget *dialog)
{
    QWidget *widget = dialog;
    do {
        widget = widget->nextInFocusChain();
        if (widget != dialog && widget->window() == dialog && isField(widget) && widget->isVisibleTo(dialog)
            && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0)
            return widget;
    } while (widget != dialog);
    return nullptr;
}

bool DialogButtonBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dialog && event->type() == QEvent::Show) {
        // Before the dialog picks its own first focus, which may be a scroll area.
        QWidget *focused = m_dialog->focusWidget();
        if (focused == nullptr || !isField(focused)) {
            if (QWidget *field = firstField(m_dialog))
                field->setFocus(Qt::OtherFocusReason);
        }
    }
    return QDialogButtonBox::eventFilter(watched, event);
}

} // namespace quillora
