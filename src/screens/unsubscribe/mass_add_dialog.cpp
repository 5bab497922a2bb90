/*
 * Builds the paste dialog for bad addresses: a prompt, a text area at most 300 px high and a
 * DialogButtonBox labelled "Добавить". A confirm press reads the text, closes the dialog and
 * passes the raw text on. Splitting and checking the lines are left to whoever receives
 * confirmed().
 */
#include "screens/unsubscribe/mass_add_dialog.h"

#include "screens/common/dialog_button_box.h"
#include "screens/common/text_area.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

MassAddDialog::MassAddDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"massAddDialog"_s);
    setWindowTitle(u"Массовое добавление БЭД_ЕМАЙЛ"_s);
    setModal(true);
    setMinimumWidth(480);

    auto *prompt = new QLabel(u"Вставьте список email адресов (каждый с новой строки):"_s);
    prompt->setWordWrap(true);
    m_text = new TextArea;
    m_text->setObjectName(u"emailsText"_s);
    m_text->setPlaceholderText(u"email1@example.com\nemail2@example.com\n..."_s);
    m_text->setMaximumHeight(300);

    auto *buttons = new DialogButtonBox(this, u"Добавить"_s);
    QPushButton *confirm = buttons->confirmButton();
    connect(confirm, &QPushButton::clicked, this, [this] {
        // The text is read first, and the dialog then closes whatever the field holds. Only
        // non-empty text is emitted, so an empty field just closes, while text made only of blanks
        // is still passed on.
        const QString text = m_text->toPlainText();
        accept();
        if (!text.isEmpty())
            emit confirmed(text);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
}

} // namespace quillora
