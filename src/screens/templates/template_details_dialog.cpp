/*
 * Builds a modal, read-only dialog for one template. It shows the subject, the raw HTML in a
 * bordered frame, the placeholder help and, when present, the creation and update times, all
 * inside a scroll area above a single close button. Every text goes through plainLabel, so the
 * HTML appears as source text and is not rendered.
 */
#include "screens/templates/template_details_dialog.h"

#include "screens/templates/placeholder_help.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Plain text format keeps the tags of stored HTML visible as characters. Word wrap and mouse
// selection let long content be read and copied.
QLabel *plainLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TemplateDetailsDialog::TemplateDetailsDialog(const EmailTemplate &emailTemplate, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"templateDetailsDialog"_s);
    setWindowTitle(emailTemplate.name);
    setModal(true);
    resize(640, 640);

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(plainLabel(u"Тема: "_s + emailTemplate.subject, u"detailsSubject"_s));
    layout->addWidget(plainLabel(u"Содержимое:"_s, QString()));

    auto *htmlBox = new QFrame;
    htmlBox->setObjectName(u"detailsContentBox"_s);
    htmlBox->setStyleSheet(u"#detailsContentBox { border: 1px solid #BDBDBD; border-radius: 4px; }"_s);
    auto *htmlLayout = new QVBoxLayout(htmlBox);
    htmlLayout->addWidget(plainLabel(emailTemplate.htmlContent, u"detailsContent"_s));
    layout->addWidget(htmlBox);

    layout->addWidget(new PlaceholderHelp);
    // createdAt and updatedAt are optional, and each line appears only when its value is set,
    // shown as the stored string.
    if (emailTemplate.createdAt)
        layout->addWidget(plainLabel(u"Создан: "_s + *emailTemplate.createdAt, u"detailsCreatedAt"_s));
    if (emailTemplate.updatedAt)
        layout->addWidget(plainLabel(u"Обновлен: "_s + *emailTemplate.updatedAt, u"detailsUpdatedAt"_s));
    layout->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setAccessibleName(windowTitle());
    // Resizable, so the content widget follows the dialog's width and labels wrap instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto *buttons = new QDialogButtonBox;
    auto *close = buttons->addButton(u"Закрыть"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"closeButton"_s);
    // The close button has the reject role, so pressing it, like Escape, rejects the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *outer = new QVBoxLayout(this);
    outer->addWidget(scroll);
    outer->addWidget(buttons);
}

} // namespace quillora
