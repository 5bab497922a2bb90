#include "screens/email_groups/email_group_card.h"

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

QLabel *plainLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QToolButton *iconButton(const QString &objectName, const QString &icon, const QColor &color, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setIcon(Icons::icon(icon, color));
    button->setAutoRaise(true);
    return button;
}

} // namespace

EmailGroupCard::EmailGroupCard(const EmailGroup &group, QWidget *parent) : Card(parent), m_group(group)
{
    setCursor(Qt::PointingHandCursor);
    setProperty("groupId", group.id ? QVariant(*group.id) : QVariant());

    auto *texts = new QVBoxLayout;
    auto *name = plainLabel(group.name, u"CardTitle"_s);
    name->setProperty("role", u"groupName"_s);
    texts->addWidget(name);
    if (group.description && !group.description->isEmpty()) {
        auto *description = plainLabel(*group.description, u"groupDescription"_s);
        description->setProperty("secondary", true);
        texts->addWidget(description);
    }
    auto *count = plainLabel(u"Email адресов: "_s + QString::number(group.emailCount.value_or(0)), u"groupCount"_s);
    count->setProperty("secondary", true);
    texts->addWidget(count);

    QToolButton *edit = iconButton(u"editGroupButton"_s, u"edit"_s, Theme::primary(), u"Редактировать"_s);
    connect(edit, &QToolButton::clicked, this, &EmailGroupCard::editRequested);
    QToolButton *remove = iconButton(u"deleteGroupButton"_s, u"delete"_s, Theme::error(), u"Удалить"_s);
    connect(remove, &QToolButton::clicked, this, &EmailGroupCard::deleteRequested);

    auto *row = new QHBoxLayout;
    row->addLayout(texts, 1);
    row->addWidget(edit, 0, Qt::AlignVCenter);
    row->addWidget(remove, 0, Qt::AlignVCenter);
    bodyLayout()->addLayout(row);
}

void EmailGroupCard::mouseReleaseEvent(QMouseEvent *event)
{
    Card::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace quillora
