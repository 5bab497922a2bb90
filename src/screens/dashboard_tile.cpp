/*
 * Turns a tool button into a tile whose icon and wrapping label are child labels in a vertical
 * layout, while the button itself paints only its frame. The size methods ask that layout, with
 * fixed minimums, so a narrow tile grows taller as its label wraps.
 */
#include "screens/dashboard_tile.h"

#include <QLabel>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {
constexpr int kIconSize = 30;
constexpr int kMinimumWidth = 96;
constexpr int kMinimumHeight = 84;
} // namespace

DashboardTile::DashboardTile(const QString &label, const QIcon &icon, QWidget *parent) : QToolButton(parent)
{
    // A dynamic property that a style sheet can match on to style tiles apart from other tool
    // buttons.
    setProperty("tile", true);
    setText(label);
    setIcon(icon);
    setIconSize(QSize(kIconSize, kIconSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 12, 6, 12);
    layout->setSpacing(4);
    auto *glyph = new QLabel(this);
    glyph->setPixmap(icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    glyph->setAlignment(Qt::AlignCenter);
    // Both child labels let mouse events pass through, so clicks, hover and press reach the button
    // underneath.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(glyph);
    m_label = new QLabel(label, this);
    m_label->setObjectName(u"tileLabel"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_label, 1);
}

QSize DashboardTile::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    // The layout's hint, raised to at least 96 by 84; a short label never makes a smaller tile.
    return {qMax(hint.width(), kMinimumWidth), qMax(hint.height(), kMinimumHeight)};
}

QSize DashboardTile::minimumSizeHint() const
{
    // The width stays at 96 whatever the label, so a long label wraps instead of widening the
    // tile.
    return {kMinimumWidth, qMax(layout()->minimumSize().height(), kMinimumHeight)};
}

bool DashboardTile::hasHeightForWidth() const { return true; }

int DashboardTile::heightForWidth(int width) const
{
    // For example, a label that wraps onto a second line at this width adds that line's height,
    // but the result never drops below 84.
    return qMax(layout()->totalHeightForWidth(width), kMinimumHeight);
}

void DashboardTile::paintEvent(QPaintEvent *)
{
    // Only the frame and its hover and pressed looks: the children draw the icon and label.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace quillora
