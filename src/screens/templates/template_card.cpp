#include "screens/templates/template_card.h"

#include "screens/common/icons.h"
#include "screens/common/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

constexpr qsizetype kPreviewLength = 100;

QLabel *plainLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

QString TemplateCard::contentPreview(const QString &htmlContent)
{
    if (htmlContent.size() <= kPreviewLength)
        return htmlContent;
    qsizetype cut = kPreviewLength;
    // Cutting between the two halves of a surrogate pair would leave a broken character.
    if (htmlContent.at(cut - 1).isHighSurrogate())
        --cut;
    return htmlContent.left(cut) + u"..."_s;
}

TemplateCard::TemplateCard(const EmailTemplate &emailTemplate, QWidget *parent) : Card(parent)
{
    setCursor(Qt::PointingHandCursor);

    auto *name = plainLabel(emailTemplate.name, u"CardTitle"_s);
    name->setProperty("role", u"templateName"_s);
    auto *preview = plainLabel(contentPreview(emailTemplate.htmlContent), u"templatePreview"_s);
    preview->setProperty("secondary", true);
    auto *texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(plainLabel(emailTemplate.subject, u"templateSubject"_s));
    texts->addWidget(preview);

    auto *edit = new QToolButton;
    edit->setObjectName(u"editTemplateButton"_s);
    edit->setToolTip(u"Редактировать"_s);
    edit->setIcon(Icons::icon(u"edit"_s, Theme::primary()));
    edit->setAutoRaise(true);
    connect(edit, &QToolButton::clicked, this, &TemplateCard::editRequested);
    auto *remove = new QToolButton;
    remove->setObjectName(u"deleteTemplateButton"_s);
    remove->setToolTip(u"Удалить"_s);
    remove->setIcon(Icons::icon(u"delete"_s, Theme::error()));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, &TemplateCard::deleteRequested);

    auto *row = new QHBoxLayout;
    row->addLayout(texts, 1);
    row->addWidget(edit, 0, Qt::AlignTop);
    row->addWidget(remove, 0, Qt::AlignTop);
    bodyLayout()->addLayout(row);
}

void TemplateCard::mouseReleaseEvent(QMouseEvent *event)
{
    Card::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace quillora
