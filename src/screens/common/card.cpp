/*
 * Builds the shared card frame: a header row of a 24 px icon and a word-wrapped plain-text title,
 * above a body layout that screens fill. The header is hidden whenever the title is empty and no
 * icon is set. setTone writes the "tone" property and re-polishes the card so the style sheet
 * redraws its tint.
 */
#include "screens/common/card.h"

#include "screens/common/icons.h"
#include "screens/common/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

// With an empty title and icon, setIcon's call to updateHeader leaves the header hidden from the
// start.
Card::Card(QWidget *parent) : Card(QString(), QString(), parent) {}

Card::Card(const QString &title, const QString &iconName, QWidget *parent) : QFrame(parent)
{
    // The look follows this property, so a screen may give the card an object name of its own.
    setProperty("card", true);
    setAttribute(Qt::WA_StyledBackground);
    setProperty("tone", u"plain"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(12);

    m_header = new QWidget(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_icon = new QLabel(m_header);
    m_icon->setFixedSize(24, 24);
    m_icon->hide();
    header->addWidget(m_icon);
    m_title = new QLabel(m_header);
    m_title->setObjectName(u"CardTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    header->addWidget(m_title, 1);
    outer->addWidget(m_header);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    outer->addLayout(m_body, 1);

    // The title is set directly because setIcon on the next line calls updateHeader anyway.
    m_title->setText(title);
    setIcon(iconName);
}

void Card::setTitle(const QString &title)
{
    m_title->setText(title);
    updateHeader();
}

QString Card::title() const { return m_title->text(); }

void Card::setIcon(const QString &iconName, const QColor &color)
{
    if (iconName.isEmpty()) {
        m_icon->clear();
        m_icon->hide();
    } else {
        m_icon->setPixmap(Icons::pixmap(iconName, 24, color.isValid() ? color : Theme::primary(),
                                        devicePixelRatioF()));
        m_icon->show();
    }
    updateHeader();
}

void Card::setTone(Tone tone)
{
    m_tone = tone;
    // Indexed by the enum's value, so this array must keep Tone's order and length.
    static const char *const names[] = {"plain", "info", "success", "warning", "error"};
    setProperty("tone", QString::fromLatin1(names[static_cast<int>(tone)]));
    // A changed dynamic property reaches the style sheet only after the widget is unpolished and
    // polished again.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void Card::addWidget(QWidget *widget, int stretch) { m_body->addWidget(widget, stretch); }

// isVisibleTo(this) counts the icon as shown even while the card itself is not on screen yet.
void Card::updateHeader() { m_header->setVisible(!m_title->text().isEmpty() || m_icon->isVisibleTo(this)); }

} // namespace quillora
