/*
 * Builds one card of the template list from an EmailTemplate and wires its edit and delete buttons
 * straight to the card's own signals. A left-button release inside the card becomes clicked().
 * contentPreview shortens the raw HTML for the card's third line.
 */
#include "screens/templates/template_card.h"

#include "screens/common/card_row.h"
#include "screens/common/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

constexpr qsizetype kPreviewLength = 100;

} // namespace

QString TemplateCard::contentPreview(const QString &htmlContent)
{
    // Example: a 100-character text comes back unchanged, and a 150-character text becomes its
    // first 100 UTF-16 units plus "...".
    if (htmlContent.size() <= kPreviewLength)
        return htmlContent;
    // When unit 99 is a high surrogate, the cut moves to 99, which gives 99 units plus "..." and
    // keeps the pair whole.
    qsizetype cut = kPreviewLength;
    // Cutting between the two halves of a surrogate pair would leave a broken character.
    if (htmlContent.at(cut - 1).isHighSurrogate())
        --cut;
    return htmlContent.left(cut) + u"..."_s;
}

TemplateCard::TemplateCard(const EmailTemplate &emailTemplate, QWidget *parent) : Card(parent)
{
    setCursor(Qt::PointingHandCursor);

    auto *row = new CardRow(this, Qt::AlignTop);
    row->addText(emailTemplate.name, u"CardTitle"_s)->setProperty("role", u"templateName"_s);
    row->addText(emailTemplate.subject, u"templateSubject"_s);
    row->addText(contentPreview(emailTemplate.htmlContent), u"templatePreview"_s, true);
    QToolButton *edit = row->addButton(u"editTemplateButton"_s, u"edit"_s, Theme::primary(), u"Редактировать"_s);
    connect(edit, &QToolButton::clicked, this, &TemplateCard::editRequested);
    QToolButton *remove = row->addButton(u"deleteTemplateButton"_s, u"delete"_s, Theme::error(), u"Удалить"_s);
    connect(remove, &QToolButton::clicked, this, &TemplateCard::deleteRequested);
}

void TemplateCard::mouseReleaseEvent(QMouseEvent *event)
{
    Card::mouseReleaseEvent(event);
    // A release outside the card's rectangle, as after dragging away, does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace quillora
