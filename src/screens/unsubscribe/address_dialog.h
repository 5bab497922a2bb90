#pragma once

#include <QDialog>

class QPushButton;

namespace quillora {

class FormField;

// A dialog asking for one e-mail address ("Email адрес"). A press of "Добавить" whose check
// passes emits confirmed() with the address, blanks around it removed; the owner stores it
// and closes the dialog, which stays open with what was typed when storing fails.
class AddressDialog : public QDialog {
    Q_OBJECT

public:
    AddressDialog(const QString &title, QWidget *parent);

    FormField *field() const { return m_field; }
    // While the address is being stored a second press would store it again.
    void setBusy(bool busy);

signals:
    void confirmed(const QString &email);

private:
    FormField *m_field;
    QPushButton *m_confirm;
};

} // namespace quillora
