/*
 * Draws a fixed-size checkable button as a rounded track with a round knob, taking its colours
 * from the checked and enabled state on each paint. Checking and clicking come unchanged from
 * QAbstractButton.
 */
#include "screens/common/toggle_switch.h"

#include "screens/common/theme.h"

#include <QPainter>

namespace quillora {

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const { return QSize(44, 24); }

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the 44 by 24 hint the track is 40 by 16 at (2, 4) with corner radius 8, so its ends are
    // half circles.
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    QColor trackColour = isChecked() ? Theme::primary().lighter(150) : QColor(0xbd, 0xbd, 0xbd);
    QColor knobColour = isChecked() ? Theme::primary() : QColor(0xfa, 0xfa, 0xfa);
    // Disabled colours replace both checked and unchecked ones.
    if (!isEnabled()) {
        trackColour = QColor(0xe0, 0xe0, 0xe0);
        knobColour = QColor(0xbd, 0xbd, 0xbd);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At height 24 the knob is 20 across, 4 taller than the track, so it overhangs it; checked it
    // sits at x 22 of 44, unchecked at 2.
    const qreal diameter = height() - 4;
    const qreal x = isChecked() ? width() - diameter - 2 : 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.setBrush(knobColour);
    painter.drawEllipse(QRectF(x, 2, diameter, diameter));
}

} // namespace quillora
