#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace quillora {

// The dialog for pasting a list of bad addresses, one per line. "Добавить" emits confirmed()
// with the text as pasted, or only closes the dialog when the field is empty.
class MassAddDialog : public QDialog {
    Q_OBJECT

public:
    explicit MassAddDialog(QWidget *parent);

    QPlainTextEdit *textField() const { return m_text; }

signals:
    void confirmed(const QString &text);

private:
    QPlainTextEdit *m_text;
};

} // namespace quillora
