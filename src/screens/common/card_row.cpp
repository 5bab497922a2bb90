/*
 * A horizontal layout that attaches itself to a card's body when built: a stretching column of
 * text first, then icon buttons appended after it. The lines are plain text, so any markup in the
 * data shows as written.
 */
#include "screens/common/card_row.h"

#include "screens/common/card.h"
#include "screens/common/icons.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillora {

CardRow::CardRow(Card *card, Qt::Alignment buttonAlignment) : m_texts(new QVBoxLayout), m_buttonAlignment(buttonAlignment)
{
    // A stretch of 1 gives the spare width to the text column, so the buttons stay at their size
    // hint.
    addLayout(m_texts, 1);
    // Adding the row to the card's body layout makes that layout its parent.
    card->bodyLayout()->addLayout(this);
}

QLabel *CardRow::addText(const QString &text, const QString &objectName, bool secondary)
{
    auto *label = new QLabel(text);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary)
        label->setProperty("secondary", true);
    m_texts->addWidget(label);
    return label;
}

QToolButton *CardRow::addButton(const QString &objectName, const QString &icon, const QColor &color,
                                const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    // The tooltip also serves as the accessible name, since the button shows only an icon.
    button->setAccessibleName(toolTip);
    button->setIcon(Icons::icon(icon, color));
    button->setAutoRaise(true);
    addWidget(button, 0, m_buttonAlignment);
    return button;
}

} // namespace quillora
