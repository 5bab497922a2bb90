/*
 * Serves the firms of the group generation state as list rows, reading each firm straight from the
 * state and caching only what it needs to find changed rows: the firm list version and row count,
 * a firm-id-to-row map, and the last seen current firm, highlight and template choice. reset()
 * rebuilds that cache and takes the state's queued changed ids. sync() resets when the version or
 * size moved; otherwise it emits dataChanged for the queued ids, for the old and new current and
 * highlighted rows, and for every row when the template choice flips. data() answers each role
 * from the firm at the row.
 */
#include "screens/proposals/group_firm_list_model.h"

#include "states/group_kp_generation_state.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// True only for a held, non-empty string; DetailsRole and DetailCountRole both use it, so the
// count always equals the number of lines.
bool present(const std::optional<QString> &value) { return value && !value->isEmpty(); }

} // namespace

GroupFirmListModel::GroupFirmListModel(GroupKpGenerationState *state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
    reset();
}

void GroupFirmListModel::reset()
{
    beginResetModel();
    m_rowOfFirm.clear();
    // The row count is a snapshot; data() still checks the live list size, because the state may
    // change its list before the next sync().
    m_rows = m_state ? int(m_state->firms.size()) : 0;
    if (m_state) {
        m_version = m_state->firmsVersion();
        // The queued ids are taken and dropped: after a reset every row is repainted anyway, so
        // the next sync() should not touch rows by ids queued before it.
        m_state->takeChangedFirmIds();
        // Firms without an id get no entry, so rowOf() never finds them and touch() skips them;
        // with a duplicate id the later row replaces the earlier one in the hash.
        for (int row = 0; row < m_rows; ++row)
            if (const std::optional<qint64> id = m_state->firms.at(row).id)
                m_rowOfFirm.insert(*id, row);
        m_current = m_state->currentFirm ? m_state->currentFirm->id : std::nullopt;
        m_highlighted = m_state->highlightedFirmId;
        m_templateChosen = m_state->selectedTemplate.has_value();
    }
    endResetModel();
}

void GroupFirmListModel::touch(std::optional<qint64> firmId)
{
    if (!firmId)
        return;
    if (const std::optional<int> row = rowOf(*firmId)) {
        const QModelIndex at = index(*row);
        Q_EMIT dataChanged(at, at);
    }
}

void GroupFirmListModel::sync()
{
    if (!m_state)
        return;
    // A new version or a different size means rows may have moved, so the id map is stale; the
    // early return keeps the per-row steps below from using it.
    if (m_state->firmsVersion() != m_version || m_state->firms.size() != m_rows) {
        reset();
        return;
    }
    for (const qint64 id : m_state->takeChangedFirmIds())
        touch(id);
    const std::optional<qint64> current = m_state->currentFirm ? m_state->currentFirm->id : std::nullopt;
    // Both the old and the new row are repainted; touch() ignores an empty id, so a change from no
    // firm to firm 7 repaints only firm 7's row.
    if (current != m_current) {
        touch(m_current);
        touch(current);
        m_current = current;
    }
    if (m_state->highlightedFirmId != m_highlighted) {
        touch(m_highlighted);
        touch(m_state->highlightedFirmId);
        m_highlighted = m_state->highlightedFirmId;
    }
    const bool templateChosen = m_state->selectedTemplate.has_value();
    // The chip visibility of every row depends on this flag, so all rows are told, but only for
    // TemplateChosenRole.
    if (templateChosen != m_templateChosen) {
        m_templateChosen = templateChosen;
        if (m_rows > 0)
            Q_EMIT dataChanged(index(0), index(m_rows - 1), {TemplateChosenRole});
    }
}

std::optional<int> GroupFirmListModel::rowOf(qint64 firmId) const
{
    const auto it = m_rowOfFirm.constFind(firmId);
    if (it == m_rowOfFirm.constEnd())
        return std::nullopt;
    return *it;
}

int GroupFirmListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant GroupFirmListModel::data(const QModelIndex &index, int role) const
{
    // Both bounds are checked because m_rows can lag the state's list between a change and the
    // sync() that follows it.
    if (!m_state || !index.isValid() || index.row() >= m_rows || index.row() >= m_state->firms.size())
        return {};
    const Firm &firm = m_state->firms.at(index.row());
    // Firms without an id use -1 for the id-keyed lookups of the variant roles.
    const qint64 id = firm.id.value_or(-1);
    switch (role) {
    case Qt::DisplayRole:
        return firm.name;
    case Qt::AccessibleTextRole:
        return QString(firm.name + (firm.commercialProposal ? u", КП есть"_s : u", КП нет"_s));
    case FirmIdRole:
        return id;
    case ProposalPresentRole:
        return firm.commercialProposal.has_value();
    case CurrentRole:
        // The has_value test matters: an id-less firm compared with an empty m_current would
        // otherwise count as current, since two empty optionals compare equal.
        return firm.id.has_value() && m_current == firm.id;
    case HighlightedRole:
        return firm.id.has_value() && m_highlighted == firm.id;
    case TemplateChosenRole:
        return m_templateChosen && firm.id.has_value();
    case DetailsRole: {
        QVariantList lines;
        const auto add = [&lines](const QString &icon, const std::optional<QString> &value) {
            if (present(value))
                lines.append(QStringList{icon, *value});
        };
        add(u"email"_s, firm.email);
        add(u"location_city"_s, firm.city);
        add(u"place"_s, firm.address);
        add(u"phone"_s, firm.phone);
        return lines;
    }
    case DetailCountRole:
        return int(present(firm.email)) + int(present(firm.city)) + int(present(firm.address)) +
               int(present(firm.phone));
    case VariantsFilledRole: {
        QVariantList filled;
        for (int slot = 0; slot < 3; ++slot)
            filled.append(m_state->isVariantFilled(id, slot));
        return filled;
    }
    case GeneratingSlotRole: {
        // A missing id gives a default-constructed, empty optional, which is reported as -1.
        const std::optional<int> slot = m_state->generatingVariant.value(id);
        return slot ? *slot : -1;
    }
    default:
        return {};
    }
}

} // namespace quillora
