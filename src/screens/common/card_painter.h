#pragma once

#include <QColor>
#include <QPen>
#include <QRect>
#include <QString>

class QEvent;
class QMouseEvent;
class QPainter;

namespace quillora {

// The strokes the painted list cards share, so that a list of 100k rows can draw cards that
// look like the widget cards without a widget per row.
class CardPainter {
public:
    // The card's rounded shape, filled, with its border along it.
    static void drawCard(QPainter *painter, const QRectF &shape, qreal radius, const QColor &fill, const QPen &border);
    // One line of text in the painter's font and pen, cut with "…" to the box's width, on the
    // left and centred in height; returns the width the drawn text takes.
    static int drawLine(QPainter *painter, const QRect &box, const QString &text);
    // An icon of the application's set filling box, sharp at the screen's pixel ratio.
    static void drawIcon(QPainter *painter, const QString &name, const QRect &box, const QColor &color);
    // The event as a release of the left mouse button (a click on a painted control), or null.
    static const QMouseEvent *leftRelease(const QEvent *event);
};

} // namespace quillora
