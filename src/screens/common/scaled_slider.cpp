/*
 * Gives ScaledSlider an accessibility value interface, so assistive tools read, set and step the
 * slider in its scaled units. A factory, installed when the first slider is made, answers for
 * objects whose class name is exactly ScaledSlider. The interface converts through scaledValue,
 * positionOf and valueText.
 */
#include "screens/common/scaled_slider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

class ScaledSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ScaledSliderAccessible(ScaledSlider *slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return slider()->valueText(slider()->value());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return slider()->scaledValue(slider()->value()); }
    void setCurrentValue(const QVariant &value) override
    {
        // Within the slider's range before it becomes a position: a value past an int's range
        // rounds to no position at all.
        const double wanted = value.toDouble();
        if (!std::isfinite(wanted))
            return;
        // Both ends are read and ordered with min and max, because a negative step makes the
        // minimum position the higher value.
        const double low = slider()->scaledValue(slider()->minimum());
        const double high = slider()->scaledValue(slider()->maximum());
        slider()->setValue(slider()->positionOf(std::clamp(wanted, std::min(low, high), std::max(low, high))));
    }
    QVariant maximumValue() const override { return slider()->scaledValue(slider()->maximum()); }
    QVariant minimumValue() const override { return slider()->scaledValue(slider()->minimum()); }
    // Example: step 30 with singleStep 1 reports 30.
    QVariant minimumStepSize() const override { return slider()->step() * slider()->singleStep(); }

private:
    ScaledSlider *slider() const { return static_cast<ScaledSlider *>(widget()); }
};

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    // Only the exact class name matches; any other class gets nullptr, which leaves it to other
    // factories.
    if (className == QLatin1String(ScaledSlider::staticMetaObject.className()) && object && object->isWidgetType())
        return new ScaledSliderAccessible(static_cast<ScaledSlider *>(object));
    return nullptr;
}

} // namespace

ScaledSlider::ScaledSlider(double origin, double step, int decimals, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), m_origin(origin), m_step(step), m_decimals(decimals)
{
    // The function-local static runs the install once per process, on the first slider made.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

int ScaledSlider::positionOf(double scaled) const
{
    // Rounds to the nearest position: origin 60, step 30 and value 100 give 40 / 30 = 1.33, so
    // position 1.
    return int(std::lround((scaled - m_origin) / m_step));
}

QString ScaledSlider::valueText(int position) const
{
    // Example: origin 36, step 0.1, decimals 1 and position 3 give "36.3".
    return QString::number(scaledValue(position), 'f', m_decimals);
}

} // namespace quillora
