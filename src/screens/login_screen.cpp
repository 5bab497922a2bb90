/*
 * Builds the sign-in form on a shared auth frame and runs the sign-in and the server check as
 * coroutines. A stored sign-in replaces the navigator's root with the main window. Both coroutines
 * share a busy counter that drives the submit button's busy state, and each checks a QPointer
 * after every await so nothing touches a screen destroyed in the meantime. A failure reported by
 * the server, or raised while storing the sign-in, goes to the frame's error message; the server
 * check reports through a message bar instead.
 */
#include "screens/login_screen.h"

#include "platform/console.h"
#include "platform/settings_store.h"
#include "screens/app_startup.h"
#include "screens/auth_form_frame.h"
#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/top_bar.h"
#include "screens/main_screen_with_tray.h"
#include "screens/register_screen.h"
#include "services/account/api_auth_service.h"
#include "services/account/auth_service.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

LoginScreen::LoginScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"LoginScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *topBar = new TopBar(u"Вход в систему"_s);
    m_frame = new AuthFormFrame(topBar, this);
    layout->addWidget(m_frame);

    m_email = m_frame->email();
    m_password = m_frame->password();

    m_checkButton = new QPushButton(u"Проверить сервер"_s, m_frame->column());
    m_checkButton->setObjectName(u"checkServerButton"_s);
    m_checkButton->setProperty("flat", true);
    m_frame->form()->addWidget(m_checkButton);
    m_loginButton = m_frame->addSubmitButton(u"Войти"_s, u"loginButton"_s);
    m_registerButton = m_frame->addLinkButton(u"Нет аккаунта? Зарегистрируйтесь"_s, u"toRegisterButton"_s);
    m_frame->finish();

    connect(m_loginButton, &QPushButton::clicked, this, [this] { login(); });
    // Enter in either field signs in, as the button does (nothing while a sign-in runs).
    for (FormField *field : {m_email, m_password}) {
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            // Going through click() keeps Enter on the same path as the button, and the enabled
            // check skips it while the button is disabled.
            if (m_loginButton->isEnabled())
                m_loginButton->click();
        });
    }
    connect(m_checkButton, &QPushButton::clicked, this, [this] { checkServerAvailability(); });
    connect(m_registerButton, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this)) {
            auto *screen = new RegisterScreen;
            // The green message of a new account replaces whatever went wrong before it.
            connect(screen, &RegisterScreen::registered, this, [this] { setErrorMessage({}); });
            navigator->push(screen);
        }
    });
}

void LoginScreen::setLoading(bool loading)
{
    // A server check may run beside a sign-in: the button stays busy until both are over.
    m_busyCount = qMax(0, m_busyCount + (loading ? 1 : -1));
    m_isLoading = m_busyCount > 0;
    m_loginButton->setBusy(m_isLoading);
}

QString LoginScreen::errorMessage() const { return m_frame->errorMessage(); }

void LoginScreen::setErrorMessage(const QString &message) { m_frame->setErrorMessage(message); }

QCoro::Task<void> LoginScreen::login()
{
    // A second call while one runs, such as a double click, returns at once. So does a form that
    // fails validation, before anything is shown as busy.
    if (m_loginRunning || !m_frame->validateCredentials())
        co_return;
    m_loginRunning = true;
    QPointer<LoginScreen> self(this);
    setLoading(true);
    setErrorMessage({});
    // The e-mail is trimmed, but the password is sent exactly as typed.
    const LoginResult result = co_await ApiAuthService::login(m_email->text().trimmed(), m_password->text());
    if (!self)
        co_return;
    QString error;
    if (result.outcome == LoginResult::Outcome::SignedIn) {
        try {
            co_await AuthService::saveUserData(result.token, result.userId, result.email);
        } catch (const SettingsWriteError &failure) {
            // Not the server's fault: the sign-in would be forgotten at the next start.
            error = u"Ошибка сохранения настроек: "_s + failure.message();
        } catch (const std::exception &failure) {
            Console::print(u"LoginScreen: storing the sign-in failed: "_s + QString::fromUtf8(failure.what()));
            error = u"Ошибка соединения с сервером"_s;
        }
    } else {
        error = result.message;
    }
    // Saving the user data was a second await, so the screen may have been destroyed while it ran.
    if (!self)
        co_return;
    m_loginRunning = false;
    setLoading(false);
    // On failure the screen stays and only finished is emitted; signedIn is emitted only after the
    // data has been stored.
    if (!error.isEmpty()) {
        setErrorMessage(error);
        Q_EMIT finished();
        co_return;
    }
    Q_EMIT signedIn();
    Q_EMIT finished();
    if (Navigator *navigator = Navigator::of(this)) {
        navigator->setRoot(new MainScreenWithTray);
        AppStartup::tellLoadProblems(navigator, false);
    }
}

QCoro::Task<void> LoginScreen::checkServerAvailability()
{
    QPointer<LoginScreen> self(this);
    setLoading(true);
    setErrorMessage({});
    const RecordMap result = co_await ApiAuthService::checkServer();
    if (!self)
        co_return;
    setLoading(false);
    // Only a boolean true counts as success: a missing key or a string such as "true" shows the
    // message as an error.
    const bool success = result.value(u"success"_s).isBool() && result.value(u"success"_s).toBool();
    MessageBar::show(this, result.value(u"message"_s).toString(),
                     success ? MessageBar::Kind::Success : MessageBar::Kind::Error);
    Q_EMIT finished();
}

} // namespace quillora
