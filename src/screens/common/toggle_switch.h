#pragma once

#include <QAbstractButton>

namespace quillora {

// An on/off switch (a checkable button drawn as a track with a knob), for settings rows.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quillora
