#include "screens/firms/firm_card_delegate.h"

#include "screens/common/icons.h"
#include "screens/common/theme.h"
#include "screens/firms/firm_list_model.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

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
    return {kMinimumWidth, kMargin + 2 * kPad + kTitle + lines * kLine};
}

void FirmCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(kMargin, kMargin / 2, -kMargin, -kMargin / 2);
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(path, (option.state & QStyle::State_MouseOver) ? QColor(0xF5, 0xF9, 0xFF) : QColor(Qt::white));
    painter->setPen(QColor(0xE0, 0xE0, 0xE0));
    painter->drawPath(path);

    const QRect menu = menuButtonRect(option.rect);
    const int left = card.left() + kPad;
    const int textRight = menu.left() - 8;
    int top = card.top() + kPad;

    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(15);
    painter->setFont(bold);
    painter->setPen(QColor(0x21, 0x21, 0x21));
    const QString name = index.data(Qt::DisplayRole).toString();
    const int nameRoom = std::max(0, textRight - left - kMark - 8);
    const QString shown = painter->fontMetrics().elidedText(name, Qt::ElideRight, nameRoom);
    painter->drawText(QRect(left, top, nameRoom, kTitle), Qt::AlignLeft | Qt::AlignVCenter, shown);
    const int markLeft = left + painter->fontMetrics().horizontalAdvance(shown) + 8;
    const bool proposal = index.data(FirmListModel::HasProposalRole).toBool();
    const QPixmap mark = Icons::pixmap(proposal ? u"check_circle"_s : u"pending"_s, kMark,
                                       proposal ? Theme::success() : Theme::warning(), painter->device()->devicePixelRatioF());
    painter->drawPixmap(QRect(markLeft, top + (kTitle - kMark) / 2, kMark, kMark), mark);
    top += kTitle;

    QFont plain = option.font;
    plain.setPixelSize(13);
    painter->setFont(plain);
    painter->setPen(QColor(0x61, 0x61, 0x61));
    const int room = std::max(0, textRight - left);
    for (const QString &line : index.data(FirmListModel::DetailLinesRole).toStringList()) {
        painter->drawText(QRect(left, top, room, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(line, Qt::ElideRight, room));
        top += kLine;
    }

    painter->drawPixmap(menu.adjusted(6, 6, -6, -6), Icons::pixmap(u"more_vert"_s, kMenu - 12, Icons::defaultColor(),
                                                                   painter->device()->devicePixelRatioF()));
    painter->restore();
}

bool FirmCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && menuButtonRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT menuRequested(index, mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace quillora
