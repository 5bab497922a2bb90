#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace quillora {

class FormField;

// The create/edit dialog of an e-mail group: name (required) and description. A press of the
// confirm button with a name emits confirmed(); the owner stores the group and closes the
// dialog, which stays open with what was typed when storing fails.
class EmailGroupDialog : public QDialog {
    Q_OBJECT

public:
    EmailGroupDialog(const QString &title, const QString &confirmText, QWidget *parent);

    void setValues(const QString &name, const std::optional<QString> &description);
    // As typed: a name of blanks is a name.
    QString name() const;
    // Absent when the field is empty, so that an emptied field removes the description.
    std::optional<QString> description() const;
    // While the group is being stored a second press would store it twice.
    void setBusy(bool busy);

signals:
    void confirmed();

private:
    bool validate();

    FormField *m_name;
    QPlainTextEdit *m_description;
    QPushButton *m_confirm;
};

} // namespace quillora
