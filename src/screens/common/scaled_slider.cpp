#include "screens/common/scaled_slider.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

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
    void setCurrentValue(const QVariant &value) override { slider()->setValue(slider()->positionOf(value.toDouble())); }
    QVariant maximumValue() const override { return slider()->scaledValue(slider()->maximum()); }
    QVariant minimumValue() const override { return slider()->scaledValue(slider()->minimum()); }
    QVariant minimumStepSize() const override { return slider()->step() * slider()->singleStep(); }

private:
    ScaledSlider *slider() const { return static_cast<ScaledSlider *>(widget()); }
};

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (className == QLatin1String(ScaledSlider::staticMetaObject.className()) && object && object->isWidgetType())
        return new ScaledSliderAccessible(static_cast<ScaledSlider *>(object));
    return nullptr;
}

} // namespace

ScaledSlider::ScaledSlider(double origin, double step, int decimals, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), m_origin(origin), m_step(step), m_decimals(decimals)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

int ScaledSlider::positionOf(double scaled) const
{
    return int(std::lround((scaled - m_origin) / m_step));
}

QString ScaledSlider::valueText(int position) const
{
    return QString::number(scaledValue(position), 'f', m_decimals);
}

} // namespace quillora
