#pragma once

#include "data/firm_dao.h"
#include "models/firm.h"

#include <QAbstractListModel>
#include <QList>

namespace quillora {

// The firms a list shows, one row per firm; the card delegate reads each firm whole.
class FirmListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // true when the firm has a stored, non-empty commercial proposal
        HasProposalRole = Qt::UserRole + 1,
        // the card's lines below the name, "Email: …", "Телефон: …", in card order
        DetailLinesRole,
        // the number of those lines, cheap enough for laying out every row
        DetailLineCountRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setFirms(FirmList firms);
    const FirmList &firms() const { return m_firms; }
    const Firm &firmAt(int row) const { return m_firms.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static bool hasProposal(const Firm &firm);
    static QStringList detailLines(const Firm &firm);

private:
    FirmList m_firms;
};

} // namespace quillora
