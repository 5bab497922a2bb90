/*
 * Builds a clickable card for one e-mail group from its own copy of the group. A CardRow holds the
 * name, the optional description, the address count and two icon buttons. The buttons' clicks and
 * a left-button release on the card are turned into the card's own signals.
 */
#include "screens/email_groups/email_group_card.h"

#include "screens/common/card_row.h"
#include "screens/common/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace quillora {

EmailGroupCard::EmailGroupCard(const EmailGroup &group, QWidget *parent) : Card(parent), m_group(group)
{
    setCursor(Qt::PointingHandCursor);
    // An absent id stores an invalid QVariant, not zero, so a lookup by this property can tell a
    // group without an id from one with id 0.
    setProperty("groupId", group.id ? QVariant(*group.id) : QVariant());

    auto *row = new CardRow(this, Qt::AlignVCenter);
    row->addText(group.name, u"CardTitle"_s)->setProperty("role", u"groupName"_s);
    // An empty description is treated like an absent one, so no blank line takes space in the row.
    if (group.description && !group.description->isEmpty())
        row->addText(*group.description, u"groupDescription"_s, true);
    // A missing count is shown as 0.
    row->addText(u"Email адресов: "_s + QString::number(group.emailCount.value_or(0)), u"groupCount"_s, true);
    QToolButton *edit = row->addButton(u"editGroupButton"_s, u"edit"_s, Theme::primary(), u"Редактировать"_s);
    connect(edit, &QToolButton::clicked, this, &EmailGroupCard::editRequested);
    QToolButton *remove = row->addButton(u"deleteGroupButton"_s, u"delete"_s, Theme::error(), u"Удалить"_s);
    connect(remove, &QToolButton::clicked, this, &EmailGroupCard::deleteRequested);
}

void EmailGroupCard::mouseReleaseEvent(QMouseEvent *event)
{
    Card::mouseReleaseEvent(event);
    // The base handler runs first. The release counts as a click only for the left button with the
    // pointer still inside the card, so a press dragged off the card emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace quillora
