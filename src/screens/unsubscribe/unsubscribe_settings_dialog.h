#pragma once

#include <QDialog>

class QPushButton;

namespace quillora {

class FormField;

// The unsubscribe service's base address and key. The stored key is never shown: the key
// field starts empty, and an empty field keeps the stored key. A press of "Сохранить" with a
// valid address emits confirmed(); the owner stores the values and closes the dialog.
class UnsubscribeSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit UnsubscribeSettingsDialog(QWidget *parent);

    FormField *baseUrlField() const { return m_baseUrl; }
    FormField *apiKeyField() const { return m_apiKey; }
    void setKeyStored(bool stored);
    void setBusy(bool busy);

signals:
    void confirmed(const QString &baseUrl, const QString &apiKey);

private:
    FormField *m_baseUrl;
    FormField *m_apiKey;
    QPushButton *m_confirm;
};

} // namespace quillora
