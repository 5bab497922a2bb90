/*
 * Declares the account-registration widget: accessors hand out its email, password and
 * confirmation fields and its two buttons, registerAccount does the work as a QCoro coroutine, and
 * the registered and finished signals report the outcome.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;

namespace quillora {

class AuthFormFrame;

class BusyButton;
class FormField;

// Creates an account on the account server; pushed over the sign-in screen, which it returns
// to after a successful registration.
class RegisterScreen : public QWidget {
    Q_OBJECT
public:
    explicit RegisterScreen(QWidget *parent = nullptr);

    FormField *emailField() const { return m_email; }
    FormField *passwordField() const { return m_password; }
    FormField *confirmationField() const { return m_confirmation; }
    BusyButton *registerButton() const { return m_registerButton; }
    QPushButton *toLoginButton() const { return m_toLoginButton; }
    QString errorMessage() const;
    bool isLoading() const { return m_isLoading; }

    // Returns a QCoro task, so the work can suspend on the event loop and callers can co_await it
    // to completion.
    QCoro::Task<void> registerAccount();

Q_SIGNALS:
    void registered();
    void finished();

private:
    void setLoading(bool loading);
    void setErrorMessage(const QString &message);
    bool validate();
    void closeScreen();

    FormField *m_email = nullptr;
    FormField *m_password = nullptr;
    FormField *m_confirmation = nullptr;
    AuthFormFrame *m_frame = nullptr;
    BusyButton *m_registerButton = nullptr;
    QPushButton *m_toLoginButton = nullptr;
    bool m_isLoading = false;
};

} // namespace quillora
