/*
 * Holds a FirmList and serves each row's name, proposal flag and detail lines to the card
 * delegate. setFirms resets the whole model, so views drop every row and lay them out again.
 */
#include "screens/firms/firm_list_model.h"

namespace quillora {

using namespace Qt::StringLiterals;

void FirmListModel::setFirms(FirmList firms)
{
    beginResetModel();
    m_firms = std::move(firms);
    endResetModel();
}

int FirmListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_firms.size()); }

bool FirmListModel::hasProposal(const Firm &firm)
{
    // A proposal that is stored but empty counts as none.
    return firm.commercialProposal && !firm.commercialProposal->isEmpty();
}

QStringList FirmListModel::detailLines(const Firm &firm)
{
    QStringList lines;
    // Absent or empty fields give no line: a firm with only a phone and a city gets two lines.
    const auto add = [&lines](const QString &label, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            lines.append(label + *value);
    };
    add(u"Email: "_s, firm.email);
    add(u"Телефон: "_s, firm.phone);
    add(u"Адрес: "_s, firm.address);
    add(u"Город: "_s, firm.city);
    add(u"Описание: "_s, firm.description);
    add(u"Рубрики: "_s, firm.rubrics);
    return lines;
}

QVariant FirmListModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end give an empty variant instead of reading out of range.
    if (!index.isValid() || index.row() >= m_firms.size())
        return {};
    const Firm &firm = m_firms.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return firm.name;
    case HasProposalRole:
        return hasProposal(firm);
    case DetailLinesRole:
        return detailLines(firm);
    case DetailLineCountRole: {
        int count = 0;
        // Counts the same six fields by the same rule as detailLines but builds no strings. It has
        // to stay in step with detailLines, or sizeHint heights will not fit the painted lines.
        for (const auto *field : {&firm.email, &firm.phone, &firm.address, &firm.city, &firm.description, &firm.rubrics})
            count += *field && !(*field)->isEmpty() ? 1 : 0;
        return count;
    }
    default:
        return {};
    }
}

} // namespace quillora
