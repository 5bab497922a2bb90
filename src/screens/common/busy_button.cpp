/*
 * A push button that, while busy, is disabled and swaps its label for a small endless progress
 * bar; setBusy switches all three together, and resizeEvent keeps the bar centred.
 */
#include "screens/common/busy_button.h"

#include <QProgressBar>

namespace quillora {

BusyButton::BusyButton(const QString &text, QWidget *parent) : QPushButton(text, parent), m_label(text)
{
    m_indicator = new QProgressBar(this);
    // A range of 0 to 0 makes QProgressBar run an endless busy animation instead of showing a
    // percentage.
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setFixedSize(64, 6);
    m_indicator->hide();
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_label);
    m_indicator->setVisible(busy);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    m_indicator->move((width() - m_indicator->width()) / 2, (height() - m_indicator->height()) / 2);
}

} // namespace quillora
