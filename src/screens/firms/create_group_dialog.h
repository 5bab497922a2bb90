#pragma once

#include <QDialog>

class QPushButton;

namespace quillora {

class FormField;

// The modal dialog that names a new firm group: "Название группы", "Описание (опционально)",
// "Отмена" and "Создать". "Создать" emits confirmed(); the owner checks and stores the group
// and closes the dialog, which stays open with what was typed when that fails.
class CreateGroupDialog : public QDialog {
    Q_OBJECT
public:
    CreateGroupDialog(const QString &title, QWidget *parent);

    QString name() const;
    QString description() const;
    FormField *nameField() const { return m_name; }
    FormField *descriptionField() const { return m_description; }
    // While the group is being stored a second press would store it twice.
    void setBusy(bool busy);

Q_SIGNALS:
    void confirmed();

private:
    FormField *m_name = nullptr;
    FormField *m_description = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace quillora
