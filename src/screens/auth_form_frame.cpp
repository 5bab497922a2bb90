#include "screens/auth_form_frame.h"

#include "screens/common/busy_button.h"
#include "screens/common/form_field.h"
#include "screens/common/top_bar.h"
#include "states/auth_form_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

AuthFormFrame::AuthFormFrame(TopBar *topBar, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    topBar->setParent(this);
    layout->addWidget(topBar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // Only the fields and buttons take the keyboard: Tab never stops on the frame around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *body = new QWidget(scroll);
    auto *outer = new QHBoxLayout(body);
    m_column = new QWidget(body);
    m_column->setMaximumWidth(420);
    m_column->setMinimumWidth(320);
    m_form = new QVBoxLayout(m_column);
    m_form->setSpacing(14);
    m_form->addStretch(1);

    auto *product = new QLabel(u"Quillora"_s, m_column);
    product->setObjectName(u"productName"_s);
    product->setAlignment(Qt::AlignCenter);
    product->setStyleSheet(u"font-size: 34px; font-weight: bold; color: #1E88E5;"_s);
    m_form->addWidget(product);

    m_errorBox = new QLabel(m_column);
    m_errorBox->setObjectName(u"errorBox"_s);
    m_errorBox->setTextFormat(Qt::PlainText);
    m_errorBox->setWordWrap(true);
    m_errorBox->setStyleSheet(u"background-color: #FFEBEE; color: #C62828; border: 1px solid #FFCDD2;"
                              u" border-radius: 6px; padding: 10px;"_s);
    m_errorBox->hide();
    m_form->addWidget(m_errorBox);
    m_email = addField(u"Email"_s, false, u"emailEdit"_s);
    m_password = addField(u"Пароль"_s, true, u"passwordEdit"_s);

    outer->addStretch(1);
    outer->addWidget(m_column, 3);
    outer->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
}

FormField *AuthFormFrame::addField(const QString &label, bool hidden, const QString &editObjectName)
{
    auto *field = new FormField(label, hidden, m_column);
    field->lineEdit()->setObjectName(editObjectName);
    m_form->addWidget(field);
    return field;
}

BusyButton *AuthFormFrame::addSubmitButton(const QString &text, const QString &objectName)
{
    auto *button = new BusyButton(text, m_column);
    button->setObjectName(objectName);
    button->setMinimumHeight(40);
    m_form->addWidget(button);
    return button;
}

QPushButton *AuthFormFrame::addLinkButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text, m_column);
    button->setObjectName(objectName);
    button->setProperty("text-button", true);
    m_form->addWidget(button);
    return button;
}

void AuthFormFrame::finish() { m_form->addStretch(2); }

bool AuthFormFrame::validateCredentials()
{
    m_email->setError(AuthFormRules::emailError(m_email->text()));
    m_password->setError(AuthFormRules::passwordError(m_password->text()));
    return m_email->error().isEmpty() && m_password->error().isEmpty();
}

void AuthFormFrame::setErrorMessage(const QString &message)
{
    m_errorMessage = message;
    m_errorBox->setText(message);
    m_errorBox->setVisible(!message.isEmpty());
}

} // namespace quillora
