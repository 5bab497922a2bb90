/*
 * Keeps the whole text apart from the shown one and cuts it again to the contents width on every
 * resize, font or style change; the size hints ask for the full width but allow the label to
 * shrink to a single ellipsis.
 */
#include "screens/common/elided_label.h"

#include <QEvent>

using namespace Qt::StringLiterals;

namespace quillora {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // An ignored horizontal policy lets the layout give the label less than its size hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    // Screen readers get the whole text, not the cut one.
    setAccessibleName(text);
    showFitted();
    // The size hint follows the full text, so the layout must ask for it again.
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_fullText) + margins.left() + margins.right() + 2 * margin(),
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(u"…"_s) + margins.left() + margins.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showFitted();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        showFitted();
}

void ElidedLabel::showFitted()
{
    // The room leaves out the margin on both sides and never goes below zero.
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideRight, qMax(0, contentsRect().width() - 2 * margin()));
    if (text() != shown)
        QLabel::setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

} // namespace quillora
