#include "screens/smtp/smtp_server_dialog.h"

#include "screens/common/dialog_button_box.h"

#include "screens/common/form_field.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QLineEdit *addField(QVBoxLayout *layout, const QString &label, const QString &objectName, const QString &text,
                    bool hidden = false)
{
    auto *field = new FormField(label, hidden);
    field->lineEdit()->setObjectName(objectName);
    field->lineEdit()->setText(text);
    layout->addWidget(field);
    return field->lineEdit();
}

} // namespace

SmtpServerDialog::SmtpServerDialog(const QString &title, const SmtpServerForm &form, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"smtpServerDialog"_s);
    setWindowTitle(title);
    setModal(true);
    resize(480, 640);

    auto *content = new QWidget;
    auto *fields = new QVBoxLayout(content);
    fields->setSpacing(10);
    m_name = addField(fields, u"Название"_s, u"nameField"_s, form.name);
    m_host = addField(fields, u"Хост"_s, u"hostField"_s, form.host);
    m_port = addField(fields, u"Порт"_s, u"portField"_s, form.port);
    m_port->setInputMethodHints(Qt::ImhDigitsOnly);
    m_username = addField(fields, u"Имя пользователя"_s, u"usernameField"_s, form.username);
    m_password = addField(fields, u"Пароль"_s, u"passwordField"_s, form.password, true);
    m_fromEmail = addField(fields, u"Email отправителя"_s, u"fromEmailField"_s, form.fromEmail);
    m_fromName = addField(fields, u"Имя отправителя"_s, u"fromNameField"_s, form.fromName);

    m_encryption = new QComboBox;
    m_encryption->setObjectName(u"encryptionField"_s);
    // The open list is a window of its own, announced by its own name.
    m_encryption->view()->setAccessibleName(u"Шифрование"_s);
    m_encryption->addItem(u"STARTTLS"_s, u"STARTTLS"_s);
    m_encryption->addItem(u"TLS"_s, u"TLS"_s);
    m_encryption->addItem(u"SSL"_s, u"SSL"_s);
    m_encryption->addItem(u"Нет"_s, u"None"_s);
    const int selected = m_encryption->findData(SmtpServerForm::normalizeEncryptionValue(form.encryption));
    m_encryption->setCurrentIndex(selected);
    auto *encryptionLabel = new QLabel(u"Шифрование"_s);
    encryptionLabel->setProperty("secondary", true);
    encryptionLabel->setBuddy(m_encryption);
    fields->addWidget(encryptionLabel);
    fields->addWidget(m_encryption);
    fields->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fields take the keyboard, not the area that scrolls them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);

    auto *buttons = new DialogButtonBox(this, u"Сохранить"_s);
    m_save = buttons->confirmButton();
    m_save->setObjectName(u"saveButton"_s);
    // Accepting is the screen's call: the dialog stays open when the save fails.
    connect(m_save, &QPushButton::clicked, this, &SmtpServerDialog::saveRequested);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
}

SmtpServerForm SmtpServerDialog::form() const
{
    SmtpServerForm form;
    form.name = m_name->text();
    form.host = m_host->text();
    form.port = m_port->text();
    form.username = m_username->text();
    form.password = m_password->text();
    form.fromEmail = m_fromEmail->text();
    form.fromName = m_fromName->text();
    form.encryption = m_encryption->currentData().toString();
    return form;
}

void SmtpServerDialog::setSaving(bool saving)
{
    m_save->setEnabled(!saving);
}

} // namespace quillora
