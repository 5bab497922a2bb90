#pragma once

#include <QPushButton>

class QProgressBar;

namespace quillora {

// A push button that, while busy, is disabled and shows a busy indicator instead of its label.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The label, also while busy.
    QString label() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QProgressBar *m_indicator = nullptr;
    QString m_label;
    bool m_busy = false;
};

} // namespace quillora
