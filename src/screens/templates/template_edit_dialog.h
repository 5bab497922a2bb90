#pragma once

#include <QDialog>

class QPushButton;

namespace quillora {

class TemplateFormWidget;

// The create/edit dialog of an e-mail template: the form and the placeholder help. A press of
// the confirm button whose checks pass emits confirmed(); the owner stores the template and
// closes the dialog, which stays open with what was typed when storing fails.
class TemplateEditDialog : public QDialog {
    Q_OBJECT

public:
    TemplateEditDialog(const QString &title, const QString &confirmText, QWidget *parent);

    TemplateFormWidget *form() const { return m_form; }
    // While the template is being stored a second press would store it twice.
    void setBusy(bool busy);

signals:
    void confirmed();

private:
    TemplateFormWidget *m_form;
    QPushButton *m_confirm;
};

} // namespace quillora
