#pragma once

#include <QSlider>

namespace quillora {

// A slider whose positions stand for values in units of their own (seconds from 60 by 30,
// a temperature by tenths): position p means origin + p × step. Assistive technology reads
// and sets the value in those units, as the label beside the slider speaks it, rather than
// the position number.
class ScaledSlider : public QSlider {
    Q_OBJECT
public:
    ScaledSlider(double origin, double step, int decimals, QWidget *parent = nullptr);

    double scaledValue(int position) const { return m_origin + position * m_step; }
    int positionOf(double scaled) const;
    double step() const { return m_step; }
    // The value as text, with the slider's decimals.
    QString valueText(int position) const;

private:
    double m_origin;
    double m_step;
    int m_decimals;
};

} // namespace quillora
