#include "screens/common/message_bar_strip.h"

#include "screens/common/message_bar.h"

#include <QLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quillora {

MessageBarStrip::MessageBarStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"MessageBarStrip"_s);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    setFocusPolicy(Qt::NoFocus);
}

void MessageBarStrip::reserve(int height)
{
    height = qMax(0, height);
    if (height == m_reserved)
        return;
    m_reserved = height;
    setFixedHeight(height);
    // Now, not on the next turn of the event loop: the bar is placed right after this, and
    // for that moment nothing may lie under it.
    if (QWidget *page = parentWidget(); page != nullptr && page->layout() != nullptr)
        page->layout()->activate();
}

void MessageBarStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    askBarToMove();
}

void MessageBarStrip::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    askBarToMove();
}

void MessageBarStrip::askBarToMove()
{
    // A screen pushed over this page (or popped off it) is still settling: move once it has.
    QTimer::singleShot(0, this, [this] {
        if (MessageBar *bar = MessageBar::find(this))
            bar->updatePlacement();
    });
}

} // namespace quillora
