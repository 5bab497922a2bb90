/*
 * Stateless drawing helpers for painted list cards: a filled rounded shape with a border, a line
 * of text cut to fit, an icon pixmap, and a test for a left-button release. Each one draws only
 * with the painter it is given.
 */
#include "screens/common/card_painter.h"

#include "screens/common/icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillora {

void CardPainter::drawCard(QPainter *painter, const QRectF &shape, qreal radius, const QColor &fill, const QPen &border)
{
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    // The fill comes first, so the border stroke lies over the fill's edge.
    painter->fillPath(path, fill);
    painter->setPen(border);
    painter->drawPath(path);
}

int CardPainter::drawLine(QPainter *painter, const QRect &box, const QString &text)
{
    const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, box.width());
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The width of the cut text, not the full text, so a caller can place something right after
    // what was drawn.
    return painter->fontMetrics().horizontalAdvance(shown);
}

void CardPainter::drawIcon(QPainter *painter, const QString &name, const QRect &box, const QColor &color)
{
    // The pixmap is made at the box's height and the device's pixel ratio, then drawn into box.
    painter->drawPixmap(box, Icons::pixmap(name, box.height(), color, painter->device()->devicePixelRatioF()));
}

const QMouseEvent *CardPainter::leftRelease(const QEvent *event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return nullptr;
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    return mouse->button() == Qt::LeftButton ? mouse : nullptr;
}

} // namespace quillora
