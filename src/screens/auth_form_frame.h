#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillora {

class BusyButton;
class FormField;
class TopBar;

// The frame the sign-in and registration screens share: a top bar, then a scrolling,
// centred column with the product name, the red error box, the e-mail and password fields
// and the screen's own fields and buttons.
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
    // The screen's main action, which shows when it is busy.
    BusyButton *addSubmitButton(const QString &text, const QString &objectName);
    // A button drawn as a link, to the other screen of the two.
    QPushButton *addLinkButton(const QString &text, const QString &objectName);
    // Call once the fields are added.
    void finish();

    FormField *email() const { return m_email; }
    FormField *password() const { return m_password; }
    // Marks the e-mail and password fields with their errors; true when neither has one.
    bool validateCredentials();

    // Shown only while not empty; always plain text, as the server writes these messages.
    void setErrorMessage(const QString &message);
    QString errorMessage() const { return m_errorMessage; }

private:
    QWidget *m_column = nullptr;
    QVBoxLayout *m_form = nullptr;
    QLabel *m_errorBox = nullptr;
    QString m_errorMessage;
    FormField *m_email = nullptr;
    FormField *m_password = nullptr;
};

} // namespace quillora
