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
    QVBoxLayout *form = m_frame->form();
    QWidget *column = m_frame->column();

    m_email = m_frame->addField(u"Email"_s, false, u"emailEdit"_s);
    m_password = m_frame->addField(u"Пароль"_s, true, u"passwordEdit"_s);
    m_confirmation = m_frame->addField(u"Подтвердите пароль"_s, true, u"confirmationEdit"_s);

    m_registerButton = new BusyButton(u"Зарегистрироваться"_s, column);
    m_registerButton->setObjectName(u"registerButton"_s);
    m_registerButton->setMinimumHeight(40);
    form->addWidget(m_registerButton);
    m_toLoginButton = new QPushButton(u"Уже есть аккаунт? Войдите"_s, column);
    m_toLoginButton->setObjectName(u"toLoginButton"_s);
    m_toLoginButton->setProperty("text-button", true);
    form->addWidget(m_toLoginButton);
    m_frame->finish();

    connect(m_registerButton, &QPushButton::clicked, this, [this] { registerAccount(); });
    connect(m_toLoginButton, &QPushButton::clicked, this, [this] { closeScreen(); });
}

void RegisterScreen::closeScreen() { Navigator::popScreen(this); }

void RegisterScreen::setLoading(bool loading)
{
    m_isLoading = loading;
    m_registerButton->setBusy(loading);
}

void RegisterScreen::setErrorMessage(const QString &message)
{
    m_errorMessage = message;
    m_frame->setErrorMessage(message);
}

bool RegisterScreen::validate()
{
    m_email->setError(AuthFormRules::emailError(m_email->text()));
    m_password->setError(AuthFormRules::passwordError(m_password->text()));
    m_confirmation->setError(AuthFormRules::confirmationError(m_confirmation->text(), m_password->text()));
    return m_email->error().isEmpty() && m_password->error().isEmpty() && m_confirmation->error().isEmpty();
}

QCoro::Task<void> RegisterScreen::registerAccount()
{
    if (m_isLoading || !validate())
        co_return;
    QPointer<RegisterScreen> self(this);
    setLoading(true);
    setErrorMessage({});
    const RecordMap result = co_await ApiAuthService::registerAccount(m_email->text().trimmed(), m_password->text());
    if (!self)
        co_return;
    setLoading(false);
    const Value success = result.value(u"success"_s);
    if (success.isBool() && success.toBool()) {
        MessageBar::show(this, u"Регистрация успешна! Теперь вы можете войти."_s, MessageBar::Kind::Success);
        Q_EMIT registered();
        Q_EMIT finished();
        closeScreen();
        co_return;
    }
    const Value message = result.value(u"message"_s);
    const QString text = message.isString() ? message.toString() : QString();
    setErrorMessage(text.isEmpty() ? u"Ошибка регистрации"_s : text);
    Q_EMIT finished();
}

} // namespace quillora
