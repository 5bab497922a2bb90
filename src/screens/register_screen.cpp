/*
 * Builds the registration page on an AuthFormFrame and sends its email and password to
 * ApiAuthService once every field validates. The frame supplies the email and password fields, and
 * the screen adds a confirmation field, a submit button and a link back to login. Registration
 * runs as a coroutine guarded by m_isLoading, so repeated clicks or Enter presses start only one
 * request. On success it shows a message, emits registered and finished, and pops itself. On
 * failure it shows the server's message or a fallback and emits only finished.
 */
#include "screens/register_screen.h"

#include "screens/auth_form_frame.h"
#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/navigator.h"
#include "screens/common/top_bar.h"
#include "services/account/api_auth_service.h"
#include "states/auth_form_rules.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

RegisterScreen::RegisterScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"RegisterScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *topBar = new TopBar(u"Регистрация"_s);
    topBar->setBackVisible(true);
    m_frame = new AuthFormFrame(topBar, this);
    layout->addWidget(m_frame);

    m_email = m_frame->email();
    m_password = m_frame->password();
    m_confirmation = m_frame->addField(u"Подтвердите пароль"_s, true, u"confirmationEdit"_s);

    m_registerButton = m_frame->addSubmitButton(u"Зарегистрироваться"_s, u"registerButton"_s);
    m_toLoginButton = m_frame->addLinkButton(u"Уже есть аккаунт? Войдите"_s, u"toLoginButton"_s);
    m_frame->finish();

    connect(m_registerButton, &QPushButton::clicked, this, [this] { registerAccount(); });
    // Enter in any of the three fields registers, as the button does (nothing while it runs).
    for (FormField *field : {m_email, m_password, m_confirmation}) {
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            if (m_registerButton->isEnabled())
                m_registerButton->click();
        });
    }
    connect(m_toLoginButton, &QPushButton::clicked, this, [this] { closeScreen(); });
}

void RegisterScreen::closeScreen() { Navigator::popScreen(this); }

void RegisterScreen::setLoading(bool loading)
{
    m_isLoading = loading;
    m_registerButton->setBusy(loading);
}

QString RegisterScreen::errorMessage() const { return m_frame->errorMessage(); }

void RegisterScreen::setErrorMessage(const QString &message) { m_frame->setErrorMessage(message); }

bool RegisterScreen::validate()
{
    // Every field shows its error at once, not only the first.
    const bool credentials = m_frame->validateCredentials();
    m_confirmation->setError(AuthFormRules::confirmationError(m_confirmation->text(), m_password->text()));
    return credentials && m_confirmation->error().isEmpty();
}

QCoro::Task<void> RegisterScreen::registerAccount()
{
    if (m_isLoading || !validate())
        co_return;
    // The screen may be destroyed while the request is awaited; this guard lets the coroutine stop
    // without touching freed members.
    QPointer<RegisterScreen> self(this);
    setLoading(true);
    // Clears the previous attempt's error before the new request starts.
    setErrorMessage({});
    // The email is trimmed of surrounding spaces; the password is sent exactly as typed.
    const RecordMap result = co_await ApiAuthService::registerAccount(m_email->text().trimmed(), m_password->text());
    if (!self)
        co_return;
    setLoading(false);
    const Value success = result.value(u"success"_s);
    // Only a boolean true counts as success; a missing key, a string or any other type falls
    // through to the error path.
    if (success.isBool() && success.toBool()) {
        MessageBar::show(this, u"Регистрация успешна! Теперь вы можете войти."_s, MessageBar::Kind::Success);
        Q_EMIT registered();
        Q_EMIT finished();
        closeScreen();
        co_return;
    }
    const Value message = result.value(u"message"_s);
    // A non-string or empty message yields the generic fallback text below.
    const QString text = message.isString() ? message.toString() : QString();
    setErrorMessage(text.isEmpty() ? u"Ошибка регистрации"_s : text);
    Q_EMIT finished();
}

} // namespace quillora
