/*
 * Builds a modal form for the unsubscribe service's address and key, filling the address from the
 * service's current setting and leaving the key field empty. A press of the confirm button trims
 * the address, checks it with the service's validator, and either sets an error on the address
 * field or emits confirmed with the trimmed address and the key as typed. Nothing is stored and
 * the dialog is not closed here; setBusy and setKeyStored let the owner drive the button and the
 * key hint while it saves.
 */
#include "screens/unsubscribe/unsubscribe_settings_dialog.h"

#include "screens/common/dialog_button_box.h"

#include "screens/common/form_field.h"
#include "services/unsubscribe/unsubscribe_service.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

UnsubscribeSettingsDialog::UnsubscribeSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"unsubscribeSettingsDialog"_s);
    setWindowTitle(u"Сервис отписок"_s);
    setModal(true);
    setMinimumWidth(480);

    m_baseUrl = new FormField(u"Адрес сервиса"_s);
    m_baseUrl->setObjectName(u"baseUrlField"_s);
    // The current address is the text and the default is only the placeholder, so an emptied field
    // shows where the service would fall back.
    m_baseUrl->lineEdit()->setText(UnsubscribeService::baseUrl());
    m_baseUrl->lineEdit()->setPlaceholderText(UnsubscribeService::defaultBaseUrl());
    m_apiKey = new FormField(u"Ключ API"_s, true);
    m_apiKey->setObjectName(u"apiKeyField"_s);
    // Starts with the "no key" hint; the owner calls setKeyStored(true) when a key already exists.
    setKeyStored(false);

    auto *buttons = new DialogButtonBox(this, u"Сохранить"_s);
    m_confirm = buttons->confirmButton();
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        const QString baseUrl = m_baseUrl->text().trimmed();
        const bool valid = UnsubscribeService::isValidBaseUrl(baseUrl);
        // A valid address passes an empty string, replacing any error left from an earlier press.
        m_baseUrl->setError(valid ? QString() : u"Введите адрес, начинающийся с https:// (http:// — только для этого компьютера)"_s);
        if (valid)
            emit confirmed(baseUrl, m_apiKey->text());
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_baseUrl);
    layout->addWidget(m_apiKey);
    layout->addWidget(buttons);
}

void UnsubscribeSettingsDialog::setKeyStored(bool stored)
{
    m_apiKey->lineEdit()->setPlaceholderText(stored ? u"Ключ сохранён; оставьте пустым, чтобы не менять"_s
                                                    : u"Ключ не задан"_s);
}

void UnsubscribeSettingsDialog::setBusy(bool busy) { m_confirm->setEnabled(!busy); }

} // namespace quillora
