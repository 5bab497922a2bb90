/*
 * Builds the modal dialog that names a new firm group, with a name field, a description field and
 * a button box. Its confirm button emits confirmed, and setBusy switches that button off while the
 * owner stores the group.
 */
#include "screens/firms/create_group_dialog.h"

#include "screens/common/dialog_button_box.h"

#include "screens/common/form_field.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

CreateGroupDialog::CreateGroupDialog(const QString &title, QWidget *parent) : QDialog(parent)
{
    setObjectName(u"CreateGroupDialog"_s);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    m_name = new FormField(u"Название группы"_s, false, this);
    m_name->lineEdit()->setObjectName(u"GroupNameField"_s);
    layout->addWidget(m_name);
    m_description = new FormField(u"Описание (опционально)"_s, false, this);
    m_description->lineEdit()->setObjectName(u"GroupDescriptionField"_s);
    layout->addWidget(m_description);

    auto *buttons = new DialogButtonBox(this, u"Создать"_s);
    m_create = buttons->confirmButton();
    m_create->setObjectName(u"CreateGroupButton"_s);
    // Pressing "Создать" only emits confirmed; checking, storing and closing are left to the
    // owner.
    connect(m_create, &QPushButton::clicked, this, &CreateGroupDialog::confirmed);
    layout->addWidget(buttons);
    m_name->lineEdit()->setFocus();
}

// Only the create button is affected, so the dialog can still be left while the group is being
// stored.
void CreateGroupDialog::setBusy(bool busy) { m_create->setEnabled(!busy); }

QString CreateGroupDialog::name() const { return m_name->text(); }

QString CreateGroupDialog::description() const { return m_description->text(); }

} // namespace quillora
