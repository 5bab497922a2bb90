/*
 * Paints each firm of a group list as a card from the model's roles and turns left clicks on its
 * action row into signals. The layout is plain arithmetic on the row rectangle: cardRect() insets
 * it, actionsTop() finds the bottom action row, and readButtonRect(), variantsLabelRect() and
 * chipRect() place the read button, the "Варианты:" label and three variant chips. paint() and
 * editorEvent() both call these helpers with the same proposal flag and font, so hit areas match
 * what is drawn. The read button exists only when a proposal is present, and the label and chips
 * only once a template is chosen.
 */
#include "screens/proposals/group_firm_card_delegate.h"

#include "screens/common/card_painter.h"
#include "screens/common/theme.h"
#include "screens/proposals/group_firm_list_model.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

constexpr int kMargin = 4; // between cards
constexpr int kPad = 10;   // inside the card
constexpr int kTitle = 24;
constexpr int kLine = 18;
constexpr int kActions = 30;
constexpr int kGap = 6;
constexpr int kReadWidth = 140;
constexpr int kChipWidth = 30;
constexpr int kChipHeight = 26;

// Insets the row by 4 on each side, for example (0,0,400,120) becomes a card from (4,4) to right
// 395 and bottom 115.
QRect cardRect(const QRect &rect) { return rect.adjusted(kMargin, kMargin, -kMargin, -kMargin); }

// Top of the action row, counted up from the card's bottom: for a card bottom of 115 this gives
// 115 - 10 - 30 + 1 = 76, so the row spans 76..105 and keeps the 10-pixel pad below it.
int actionsTop(const QRect &rect) { return cardRect(rect).bottom() - kPad - kActions + 1; }

} // namespace

QRect GroupFirmCardDelegate::readButtonRect(const QRect &rect)
{
    // For a row at x = 0 the button starts at 4 + 10 = 14 and is 140 wide.
    return {cardRect(rect).left() + kPad, actionsTop(rect), kReadWidth, kActions};
}

QString GroupFirmCardDelegate::variantsLabel() { return u"Варианты:"_s; }

QRect GroupFirmCardDelegate::variantsLabelRect(const QRect &rect, bool readButtonShown, const QFont &font)
{
    // With the read button the label starts past it and two gaps (14 + 140 + 12 = 166 for a row at
    // x = 0); without it the label takes the button's place at 14.
    const int left = cardRect(rect).left() + kPad + (readButtonShown ? kReadWidth + 2 * kGap : 0);
    // Measured in the font it is drawn in: a fixed width cut the word in larger fonts.
    const int width = QFontMetrics(font).horizontalAdvance(variantsLabel()) + kGap;
    return {left, actionsTop(rect), width, kActions};
}

QRect GroupFirmCardDelegate::chipRect(const QRect &rect, int slot, bool readButtonShown, const QFont &font)
{
    const QRect label = variantsLabelRect(rect, readButtonShown, font);
    // Chips start right after the label and step by 36 (30 wide plus a 6 gap), centred vertically
    // in the 30-high row with 2 pixels above.
    return {label.right() + 1 + slot * (kChipWidth + kGap), actionsTop(rect) + (kActions - kChipHeight) / 2,
            kChipWidth, kChipHeight};
}

QSize GroupFirmCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Arithmetic only: the list asks for every row's height when it lays out 100k firms. The
    // action row is always kept, so a card never changes height when its state does. The
    // width is a minimum; the list stretches each card to its own width.
    const int lines = index.data(GroupFirmListModel::DetailCountRole).toInt();
    // Two detail lines give 8 + 20 + 24 + 36 + 6 + 30 = 124 pixels.
    return {320, 2 * kMargin + 2 * kPad + kTitle + lines * kLine + kGap + kActions};
}

void GroupFirmCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool current = index.data(GroupFirmListModel::CurrentRole).toBool();
    // The current card wins over a highlighted one, so each card gets only one of the two
    // backgrounds.
    const bool highlighted = !current && index.data(GroupFirmListModel::HighlightedRole).toBool();
    const bool proposal = index.data(GroupFirmListModel::ProposalPresentRole).toBool();
    const QRect card = cardRect(option.rect);
    const QColor background = current ? QColor(0xFF, 0xF9, 0xC4) : highlighted ? QColor(0xC8, 0xE6, 0xC9) : Qt::white;
    // The outline is drawn one pixel inside the card so the pen is not clipped at the card edge.
    CardPainter::drawCard(painter, QRectF(card).adjusted(1, 1, -1, -1), 8, background,
                          QPen(current ? Theme::warning() : QColor(0xE0, 0xE0, 0xE0), current ? 2 : 1));

    const int left = card.left() + kPad;
    const int right = card.right() - kPad;
    int top = card.top() + kPad;

    if (current)
        CardPainter::drawIcon(painter, u"autorenew"_s, QRect(left, top + 2, 20, 20), Theme::warning());
    else
        CardPainter::drawIcon(painter, u"business"_s, QRect(left, top + 2, 20, 20), proposal ? Theme::success() : Theme::unchanged());
    if (proposal)
        CardPainter::drawIcon(painter, u"check_circle"_s, QRect(right - 20, top + 2, 20, 20), Theme::success());
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(QColor(0x21, 0x21, 0x21));
    // The name leaves 28 pixels on the left for the firm icon and 28 on the right for the proposal
    // check mark; a narrow card clamps the width at 0 instead of going negative.
    const QRect nameBox(left + 28, top, std::max(0, right - left - 56), kTitle);
    CardPainter::drawLine(painter, nameBox, index.data(Qt::DisplayRole).toString());
    top += kTitle;

    painter->setFont(option.font);
    const int room = std::max(0, right - left - 20);
    // Each detail entry is a string list of icon name and text; a missing element reads as an
    // empty string.
    for (const QVariant &entry : index.data(GroupFirmListModel::DetailsRole).toList()) {
        const QStringList line = entry.toStringList();
        CardPainter::drawIcon(painter, line.value(0), QRect(left, top + 2, 14, 14), Theme::textSecondary());
        painter->setPen(QColor(0x42, 0x42, 0x42));
        CardPainter::drawLine(painter, QRect(left + 20, top, room, kLine), line.value(1));
        top += kLine;
    }

    // The read button is drawn only when a proposal exists, which is the same condition
    // editorEvent() checks before reporting a click on it.
    if (proposal) {
        const QRect read = readButtonRect(option.rect);
        QPainterPath button;
        button.addRoundedRect(QRectF(read), 4, 4);
        painter->fillPath(button, Theme::success());
        CardPainter::drawIcon(painter, u"visibility"_s, QRect(read.left() + 8, read.top() + 7, 16, 16), Qt::white);
        painter->setPen(Qt::white);
        painter->drawText(read.adjusted(30, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, u"Прочитать КП"_s);
    }
    if (index.data(GroupFirmListModel::TemplateChosenRole).toBool()) {
        painter->setPen(QColor(0x42, 0x42, 0x42));
        painter->setFont(option.font);
        // Measured with option.font, the font it is drawn in, so the chips that follow start where
        // the text ends.
        painter->drawText(variantsLabelRect(option.rect, proposal, option.font), Qt::AlignLeft | Qt::AlignVCenter,
                          variantsLabel());
        const QVariantList filled = index.data(GroupFirmListModel::VariantsFilledRole).toList();
        const int generating = index.data(GroupFirmListModel::GeneratingSlotRole).toInt();
        // Chip numbers are bold, but chip positions still come from option.font through
        // chipRect(), matching editorEvent().
        painter->setFont(bold);
        for (int slot = 0; slot < 3; ++slot) {
            const QRect chip = chipRect(option.rect, slot, proposal, option.font);
            const bool isFilled = filled.value(slot).toBool();
            QPainterPath shape;
            shape.addRoundedRect(QRectF(chip), 6, 6);
            painter->fillPath(shape, isFilled ? Theme::success() : QColor(0xE0, 0xE0, 0xE0));
            // The slot being generated shows a spinning-arrow icon instead of its number; it is
            // white on a filled chip and in the warning colour on an empty one.
            if (generating == slot) {
                CardPainter::drawIcon(painter, u"autorenew"_s, chip.adjusted(6, 4, -6, -4), isFilled ? Qt::white : Theme::warning());
                continue;
            }
            painter->setPen(isFilled ? QColor(Qt::white) : QColor(0x42, 0x42, 0x42));
            painter->drawText(chip, Qt::AlignCenter, QString::number(slot + 1));
        }
    }
    painter->restore();
}

bool GroupFirmCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    // leftRelease() yields the mouse event only for a left-button release; everything else falls
    // through to the base class.
    if (const QMouseEvent *mouse = CardPainter::leftRelease(event)) {
        const QPoint at = mouse->position().toPoint();
        const bool proposal = index.data(GroupFirmListModel::ProposalPresentRole).toBool();
        // The read button is tested first; a click there returns true so the view does not also
        // treat it as a row click.
        if (proposal && readButtonRect(option.rect).contains(at)) {
            Q_EMIT readRequested(index);
            return true;
        }
        if (index.data(GroupFirmListModel::TemplateChosenRole).toBool()) {
            for (int slot = 0; slot < 3; ++slot) {
                // Same rectangles as paint(), including the proposal shift, so a click lands on
                // the chip it visibly hits.
                if (chipRect(option.rect, slot, proposal, option.font).contains(at)) {
                    Q_EMIT chipClicked(index, slot);
                    return true;
                }
            }
        }
    }
    // Clicks outside the buttons and chips keep the default item behaviour.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace quillora
