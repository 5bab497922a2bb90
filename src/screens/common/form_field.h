#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace quillora {

// A labelled one-line text field with room for a check's message under it (shown in red).
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString &label, bool hiddenInput = false, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    // An empty message hides it.
    void setError(const QString &message);
    QString error() const;

private:
    QLineEdit *m_edit = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace quillora
