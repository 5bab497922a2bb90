#pragma once

#include <QStyledItemDelegate>

namespace quillora {

// Paints a firm of a GroupFirmListModel as a card: light yellow with a thicker border for the
// firm in work, light green when highlighted; the business icon (green with a stored
// proposal), the bold name and a green tick; the e-mail, city, address and phone lines; and
// at the bottom the green "Прочитать КП" button and the three variant chips, whose clicks
// are reported through readRequested and chipClicked. Painting keeps 100k rows cheap: no
// widget exists per firm.
class GroupFirmCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the controls of the card drawn in rect are.
    static QRect readButtonRect(const QRect &rect);
    // The chips and their caption follow the caption's width in the card's font.
    static QRect chipRect(const QRect &rect, int slot, bool readButtonShown, const QFont &font);
    static QRect variantsLabelRect(const QRect &rect, bool readButtonShown, const QFont &font);
    static QString variantsLabel();

Q_SIGNALS:
    void readRequested(const QModelIndex &index);
    void chipClicked(const QModelIndex &index, int slot);
};

} // namespace quillora
