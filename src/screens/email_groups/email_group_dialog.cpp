/*
 * Builds the modal form used both to create and to edit a group, and reads back what was typed.
 * The owner fills it with setValues, listens for confirmed() and calls setBusy around its own
 * storing. A press of confirm only runs validate() and emits confirmed() when the name is
 * non-empty. The dialog does not close itself on confirm.
 */
#include "screens/email_groups/email_group_dialog.h"

#include "screens/common/dialog_button_box.h"

#include "screens/common/form_field.h"
#include "screens/common/text_area.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

EmailGroupDialog::EmailGroupDialog(const QString &title, const QString &confirmText, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"emailGroupDialog"_s);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(460);

    m_name = new FormField(u"Название группы"_s);
    m_name->setObjectName(u"nameField"_s);
    m_name->lineEdit()->setObjectName(u"nameEdit"_s);
    m_name->lineEdit()->setPlaceholderText(u"Введите название группы"_s);
    // Any edit of the name clears the error shown by a failed confirm, so the message goes away as
    // soon as the user starts typing.
    connect(m_name->lineEdit(), &QLineEdit::textEdited, this, [this] { m_name->setError({}); });

    auto *descriptionCaption = new QLabel(u"Описание (необязательно)"_s);
    descriptionCaption->setTextFormat(Qt::PlainText);
    descriptionCaption->setProperty("secondary", true);
    m_description = new TextArea;
    m_description->setObjectName(u"descriptionEdit"_s);
    m_description->setPlaceholderText(u"Введите описание группы"_s);
    const QFontMetrics metrics(m_description->font());
    // Fixed at three text lines plus both frame edges and 12 pixels. For example, a line spacing
    // of 18 and a frame of 1 give 54 + 2 + 12 = 68 pixels.
    m_description->setFixedHeight(metrics.lineSpacing() * 3 + 2 * m_description->frameWidth() + 12);
    descriptionCaption->setBuddy(m_description);

    auto *buttons = new DialogButtonBox(this, confirmText);
    m_confirm = buttons->confirmButton();
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (validate())
            emit confirmed();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
    layout->addSpacing(8);
    layout->addWidget(descriptionCaption);
    layout->addWidget(m_description);
    layout->addSpacing(8);
    layout->addWidget(buttons);
}

void EmailGroupDialog::setValues(const QString &name, const std::optional<QString> &description)
{
    m_name->lineEdit()->setText(name);
    // An absent description becomes an empty box, which description() then reads back as absent
    // again.
    m_description->setPlainText(description.value_or(QString()));
}

QString EmailGroupDialog::name() const
{
    return m_name->text();
}

std::optional<QString> EmailGroupDialog::description() const
{
    const QString text = m_description->toPlainText();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void EmailGroupDialog::setBusy(bool busy)
{
    // Only the confirm button is disabled; the fields and the dialog's other controls stay usable
    // while busy.
    m_confirm->setEnabled(!busy);
}

bool EmailGroupDialog::validate()
{
    // On failure the focus goes back to the name so the user can type at once. On success any
    // earlier error is cleared.
    if (m_name->text().isEmpty()) {
        m_name->setError(u"Название группы обязательно"_s);
        m_name->lineEdit()->setFocus();
        return false;
    }
    m_name->setError({});
    return true;
}

} // namespace quillora
