#pragma once

#include "states/smtp_server_form.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace quillora {

// The add/edit form of one SMTP server. It only collects the fields; the screen decides what
// a press of "Сохранить" does and closes the dialog once the server is stored.
class SmtpServerDialog : public QDialog {
    Q_OBJECT

public:
    SmtpServerDialog(const QString &title, const SmtpServerForm &form, QWidget *parent);

    SmtpServerForm form() const;
    // While a save is under way a second press would store the server twice.
    void setSaving(bool saving);

signals:
    void saveRequested();

private:
    QLineEdit *m_name;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QLineEdit *m_fromEmail;
    QLineEdit *m_fromName;
    QComboBox *m_encryption;
    QPushButton *m_save;
};

} // namespace quillora
