#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quillora {

class FormField;
class TopBar;

// The frame the sign-in and registration screens share: a top bar, then a scrolling,
// centred column with the product name, the red error box and the screen's own fields.
class AuthFormFrame : public QWidget {
    Q_OBJECT

public:
    AuthFormFrame(TopBar *topBar, QWidget *parent = nullptr);

    // Where the screen puts its fields and buttons, below the error box; children belong to
    // column().
    QVBoxLayout *form() const { return m_form; }
    QWidget *column() const { return m_column; }
    // A labelled field added to the form; its line edit gets editObjectName, which the tests
    // find it by.
    FormField *addField(const QString &label, bool hidden, const QString &editObjectName);
    // Call once the fields are added.
    void finish();

    // Shown only while not empty; always plain text, as the server writes these messages.
    void setErrorMessage(const QString &message);

private:
    QWidget *m_column = nullptr;
    QVBoxLayout *m_form = nullptr;
    QLabel *m_errorBox = nullptr;
};

} // namespace quillora
