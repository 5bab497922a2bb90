#pragma once

#include <QStyledItemDelegate>

namespace quillora {

// Paints a firm of a FirmListModel as a card: the name with a green mark when a commercial
// proposal is stored (orange "pending" otherwise), the contact lines, and a menu button at
// the right whose click is reported through menuRequested.
class FirmCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the menu button of the card in rect is drawn.
    static QRect menuButtonRect(const QRect &rect);

Q_SIGNALS:
    void menuRequested(const QModelIndex &index, const QPoint &globalPosition);
};

} // namespace quillora
