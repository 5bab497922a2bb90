#include "screens/unsubscribe/address_dialog.h"

#include "screens/common/dialog_button_box.h"

#include "screens/common/form_field.h"
#include "services/unsubscribe/do_not_write_lists.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

AddressDialog::AddressDialog(const QString &title, QWidget *parent) : QDialog(parent)
{
    setObjectName(u"addressDialog"_s);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(420);

    m_field = new FormField(u"Email адрес"_s);
    m_field->setObjectName(u"emailField"_s);
    m_field->lineEdit()->setPlaceholderText(u"example@domain.com"_s);

    auto *buttons = new DialogButtonBox(this, u"Добавить"_s);
    m_confirm = buttons->confirmButton();
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Blanks around a typed address would make a row that never matches the address a
        // send goes to, so the list would not hold back the mail it was meant to stop.
        const QString email = m_field->text().trimmed();
        const QString problem = DoNotWriteLists::checkAddress(email);
        m_field->setError(problem);
        if (problem.isEmpty())
            emit confirmed(email);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(buttons);
}

void AddressDialog::setBusy(bool busy)
{
    m_confirm->setEnabled(!busy);
}

} // namespace quillora
