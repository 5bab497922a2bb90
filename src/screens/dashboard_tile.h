#pragma once

#include <QToolButton>

class QLabel;

namespace quillora {

// A dashboard button: an icon above a label that wraps onto more lines when the window is
// narrow, where a tool button's own single-line text would be cut off. text() stays the
// label, for the keyboard, assistive tools and tests.
class DashboardTile : public QToolButton {
    Q_OBJECT
public:
    DashboardTile(const QString &label, const QIcon &icon, QWidget *parent = nullptr);

    QLabel *labelWidget() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label = nullptr;
};

} // namespace quillora
