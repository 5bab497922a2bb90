#pragma once

#include <QDialogButtonBox>

class QDialog;
class QPushButton;

namespace quillora {

// The row of buttons of every dialog of the application: "Отмена" (or the given text) and
// one confirm button, the dialog's default. Enter in any field then does what the confirm
// button does (nothing while it is disabled), Enter on a focused button presses that button,
// and Escape cancels. The box is made inside its dialog before the default is set: a default
// chosen while the box has no dialog is lost, and the first button that takes the focus
// (often "Отмена") becomes the dialog's default for good.
//
// When the dialog opens with no field focused, the first field in its focus chain gets the
// focus (not a scroll area or a button). Tab goes through the buttons in the order they are
// drawn, and "Отмена" is drawn as a flat text button, apart from the filled confirm button.
//
// Without a confirm text the box holds the cancel button alone (a dialog that only shows).
class DialogButtonBox : public QDialogButtonBox {
    Q_OBJECT
public:
    DialogButtonBox(QDialog *dialog, const QString &confirmText, const QString &cancelText = QStringLiteral("Отмена"));
    // With a confirm button of the dialog's own kind (one that shows it is busy, say).
    DialogButtonBox(QDialog *dialog, QPushButton *confirm, const QString &cancelText = QStringLiteral("Отмена"));

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The first field of the dialog in focus order, nullptr when it has none.
    static QWidget *firstField(QWidget *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addCancel(const QString &cancelText);
    void addConfirm(QPushButton *confirm);
    void orderTabsAsDrawn();

    QDialog *m_dialog = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace quillora
