#pragma once

#include <QStyledItemDelegate>

namespace quillora {

// Draws one skipped firm of an import report as a small light red card: the row number in
// a red circle, the name, the address when there is one, and the reason. Items carry their
// parts under the roles below, so a report of any length stays one cheap list.
class SkippedFirmDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum Role { RowRole = Qt::UserRole + 1, NameRole, EmailRole, ReasonRole };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace quillora
