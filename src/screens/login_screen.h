#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;

namespace quillora {

class AuthFormFrame;

class BusyButton;
class FormField;

// Signs the user in with e-mail and password and then opens the main window in place of
// every screen. Also checks that the account server answers, and leads to registration.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);

    FormField *emailField() const { return m_email; }
    FormField *passwordField() const { return m_password; }
    BusyButton *loginButton() const { return m_loginButton; }
    QPushButton *checkServerButton() const { return m_checkButton; }
    QPushButton *registerButton() const { return m_registerButton; }
    QString errorMessage() const;
    bool isLoading() const { return m_isLoading; }

    QCoro::Task<void> login();
    QCoro::Task<void> checkServerAvailability();

Q_SIGNALS:
    // The sign-in was stored; emitted before the main window replaces this screen.
    void signedIn();
    // A sign-in, registration or server check came to its end.
    void finished();

private:
    void setLoading(bool loading);
    void setErrorMessage(const QString &message);

    FormField *m_email = nullptr;
    FormField *m_password = nullptr;
    AuthFormFrame *m_frame = nullptr;
    BusyButton *m_loginButton = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_registerButton = nullptr;
    bool m_isLoading = false;
    bool m_loginRunning = false;
    int m_busyCount = 0;
};

} // namespace quillora
