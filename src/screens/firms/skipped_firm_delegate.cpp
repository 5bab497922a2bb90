/*
 * Paints each skipped-firm row as a tinted card with the row number in a red circle beside two or
 * three text lines, and sizes the row to fit those lines. The email line appears only when the
 * email role holds non-empty text.
 */
#include "screens/firms/skipped_firm_delegate.h"

#include "screens/common/card_painter.h"

#include <QPainter>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

constexpr int kLine = 17;
constexpr int kPad = 8;
constexpr int kCircle = 26;

// An empty email string counts as no email, so sizeHint and paint always agree on the number of
// lines.
bool hasEmail(const QModelIndex &index) { return !index.data(SkippedFirmDelegate::EmailRole).toString().isEmpty(); }

} // namespace

QSize SkippedFirmDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int lines = 2 + (hasEmail(index) ? 1 : 0);
    // The extra 6 matches the card's 2 px top and 4 px bottom inset in paint. With an email the
    // row is 16 + 51 + 6 = 73 px; without one it is 56 px.
    return {option.rect.width(), 2 * kPad + lines * kLine + 6};
}

void SkippedFirmDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(2, 2, -2, -4);
    CardPainter::drawCard(painter, card, 6, QColor(0xFF, 0xEB, 0xEE), QColor(0xFF, 0xCD, 0xD2));

    // The circle sits kPad in from the card's left edge and is centred vertically, so it stays in
    // the middle of a two-line or a three-line card.
    const QRect circle(card.left() + kPad, card.top() + (card.height() - kCircle) / 2, kCircle, kCircle);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xE5, 0x39, 0x35));
    painter->drawEllipse(circle);
    QFont small = option.font;
    small.setPixelSize(11);
    small.setBold(true);
    painter->setFont(small);
    painter->setPen(Qt::white);
    painter->drawText(circle, Qt::AlignCenter, index.data(RowRole).toString());

    const int left = circle.right() + kPad;
    const int width = card.right() - kPad - left;
    int top = card.top() + kPad;
    QFont bold = option.font;
    bold.setPixelSize(13);
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(QColor(0x21, 0x21, 0x21));
    const QString name = index.data(NameRole).toString();
    // A firm with an empty name still gets a visible first line.
    CardPainter::drawLine(painter, QRect(left, top, width, kLine), name.isEmpty() ? u"N/A"_s : name);
    top += kLine;
    QFont plain = option.font;
    plain.setPixelSize(12);
    painter->setFont(plain);
    if (hasEmail(index)) {
        painter->setPen(QColor(0x61, 0x61, 0x61));
        CardPainter::drawLine(painter, QRect(left, top, width, kLine), u"Email: "_s + index.data(EmailRole).toString());
        top += kLine;
    }
    painter->setPen(QColor(0xB7, 0x1C, 0x1C));
    CardPainter::drawLine(painter, QRect(left, top, width, kLine), u"Причина: "_s + index.data(ReasonRole).toString());
    painter->restore();
}

} // namespace quillora
