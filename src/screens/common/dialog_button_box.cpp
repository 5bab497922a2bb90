#include "screens/common/dialog_button_box.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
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
    addCancel(cancelText);
    if (!confirmText.isEmpty())
        addConfirm(new QPushButton(confirmText, this));
    dialog->installEventFilter(this);
}

DialogButtonBox::DialogButtonBox(QDialog *dialog, QPushButton *confirm, const QString &cancelText)
    : QDialogButtonBox(dialog), m_dialog(dialog)
{
    addCancel(cancelText);
    addConfirm(confirm);
    dialog->installEventFilter(this);
}

void DialogButtonBox::addCancel(const QString &cancelText)
{
    setObjectName(u"dialogButtons"_s);
    // Made here rather than by addButton(text, role): a button the box makes is styled at once,
    // before its "flat" mark exists, and would keep the filled look of the confirm button.
    m_cancel = new QPushButton(cancelText, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    m_cancel->setProperty("flat", true);
    addButton(m_cancel, QDialogButtonBox::RejectRole);
    m_cancel->style()->unpolish(m_cancel);
    m_cancel->style()->polish(m_cancel);
    connect(this, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
}

void DialogButtonBox::addConfirm(QPushButton *confirm)
{
    m_confirm = confirm;
    if (m_confirm->objectName().isEmpty())
        m_confirm->setObjectName(u"confirmButton"_s);
    addButton(m_confirm, QDialogButtonBox::ActionRole);
    // Only now that the button is inside the dialog does the dialog keep it as its default.
    m_confirm->setDefault(true);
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

void DialogButtonBox::orderTabsAsDrawn()
{
    // The box hands its focus to the first button it draws, but leaves the focus chain in the
    // order the buttons were made: Tab then went from the field to the confirm button and on
    // past the box, and never reached a button drawn after it.
    QLayout *row = layout();
    if (row == nullptr)
        return;
    QWidget *previous = nullptr;
    for (int i = 0; i < row->count(); ++i) {
        QWidget *button = row->itemAt(i)->widget();
        if (button == nullptr)
            continue;
        if (previous != nullptr)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
}

bool DialogButtonBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dialog && event->type() == QEvent::Show) {
        orderTabsAsDrawn();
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
