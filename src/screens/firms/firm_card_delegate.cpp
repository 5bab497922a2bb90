/*
 * Paints each firm row as a rounded card and turns a left-button release over its menu spot into
 * menuRequested. All geometry comes from the shared constants: sizeHint adds them up from the
 * detail line count alone, and paint lays out the name, the status mark and the detail lines
 * inside the same card rect. menuButtonRect gives the one spot that paint draws into and
 * editorEvent hit-tests, so the drawn button and its click area always match.
 */
#include "screens/firms/firm_card_delegate.h"

#include "screens/common/card_painter.h"
#include "screens/common/icons.h"
#include "screens/common/theme.h"
#include "screens/firms/firm_list_model.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMargin = 6;   // around the card
constexpr int kPad = 12;     // inside the card
constexpr int kTitle = 22;
constexpr int kLine = 18;
constexpr int kMark = 16;
constexpr int kMenu = 32;
constexpr int kMinimumWidth = 240;

} // namespace

// Example: for a row rect (0,0,400,100) the card runs from x 6 to 393 and y 3 to 96. The menu
// square is 32×32 at x 393−12−32 = 349, y 3+12−6 = 9.
QRect FirmCardDelegate::menuButtonRect(const QRect &rect)
{
    const QRect card = rect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
    return {card.right() - kPad - kMenu, card.top() + kPad - 6, kMenu, kMenu};
}

QSize FirmCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Arithmetic only: the list asks for every row's height when it lays out 100k firms.
    // Only a floor for the width: the list stretches each row to its viewport, whereas a
    // width taken from the option can be wider than the room beside the vertical scroll bar.
    Q_UNUSED(option);
    const int lines = index.data(FirmListModel::DetailLineCountRole).toInt();
    // Example: a firm with 3 detail lines is 6 + 2·12 + 22 + 3·18 = 106 px high; the 6 is the 3 px
    // left above and below each card.
    return {kMinimumWidth, kMargin + 2 * kPad + kTitle + lines * kLine};
}

void FirmCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
    // The half-pixel inset puts the card's outline on pixel centres, so the antialiased border
    // stays sharp; the fill turns light blue while the mouse is over the row.
    CardPainter::drawCard(painter, QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8,
                          (option.state & QStyle::State_MouseOver) ? QColor(0xF5, 0xF9, 0xFF) : QColor(Qt::white),
                          QColor(0xE0, 0xE0, 0xE0));

    const QRect menu = menuButtonRect(option.rect);
    const int left = card.left() + kPad;
    const int textRight = menu.left() - 8;
    int top = card.top() + kPad;

    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(15);
    painter->setFont(bold);
    painter->setPen(QColor(0x21, 0x21, 0x21));
    // Keeps room after the name for the 16 px mark and its 8 px gap, and never goes below zero on
    // a narrow row. drawLine returns the width it drew, so the mark sits right after the name and
    // not at the far edge.
    const int nameRoom = std::max(0, textRight - left - kMark - 8);
    const int nameWidth =
        CardPainter::drawLine(painter, QRect(left, top, nameRoom, kTitle), index.data(Qt::DisplayRole).toString());
    const bool proposal = index.data(FirmListModel::HasProposalRole).toBool();
    // Centred in the title line: (22 − 16) / 2 = 3 px below the title's top.
    CardPainter::drawIcon(painter, proposal ? u"check_circle"_s : u"pending"_s,
                          QRect(left + nameWidth + 8, top + (kTitle - kMark) / 2, kMark, kMark),
                          proposal ? Theme::success() : Theme::warning());
    top += kTitle;

    QFont plain = option.font;
    plain.setPixelSize(13);
    painter->setFont(plain);
    painter->setPen(QColor(0x61, 0x61, 0x61));
    // Detail lines stop 8 px left of the menu square, so long text never runs under the button.
    const int room = std::max(0, textRight - left);
    for (const QString &line : index.data(FirmListModel::DetailLinesRole).toStringList()) {
        CardPainter::drawLine(painter, QRect(left, top, room, kLine), line);
        top += kLine;
    }

    CardPainter::drawIcon(painter, u"more_vert"_s, menu.adjusted(6, 6, -6, -6), Icons::defaultColor());
    painter->restore();
}

bool FirmCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // Only a release that leftRelease yields and that lies inside the menu square is taken and
    // consumed; any other event goes to the base class.
    if (const QMouseEvent *mouse = CardPainter::leftRelease(event);
        mouse && menuButtonRect(option.rect).contains(mouse->position().toPoint())) {
        Q_EMIT menuRequested(index, mouse->globalPosition().toPoint());
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace quillora
