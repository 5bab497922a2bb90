/*
 * Assembles the create/edit dialog: a TemplateFormWidget and the placeholder help in a scroll
 * area, above a DialogButtonBox whose confirm button carries the caller's text. A confirm press
 * validates the form first and emits confirmed() only when every field passes. Storing and closing
 * are left to the listener, and setBusy guards the button in the meantime.
 */
#include "screens/templates/template_edit_dialog.h"

#include "screens/common/dialog_button_box.h"

#include "screens/templates/placeholder_help.h"
#include "screens/templates/template_form_widget.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

TemplateEditDialog::TemplateEditDialog(const QString &title, const QString &confirmText, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"templateEditDialog"_s);
    setWindowTitle(title);
    setModal(true);
    resize(640, 720);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    m_form = new TemplateFormWidget;
    contentLayout->addWidget(m_form);
    contentLayout->addWidget(new PlaceholderHelp);
    contentLayout->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fields take the keyboard, not the area that scrolls them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);

    auto *buttons = new DialogButtonBox(this, confirmText);
    m_confirm = buttons->confirmButton();
    // When a check fails, nothing is emitted and the dialog stays open with the error texts under
    // the fields.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_form->validate())
            emit confirmed();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
}

void TemplateEditDialog::setBusy(bool busy)
{
    // Only the confirm button is toggled, and the fields stay editable while busy.
    m_confirm->setEnabled(!busy);
}

} // namespace quillora
