#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <optional>

namespace quillora {

class GroupKpGenerationState;

// The firms of the group generation screen, one row per firm, read straight from the state.
// sync() runs on every change of the state and tells the view only about the rows whose card
// changed (the firm in work, the highlight, a stored proposal, a variant slot), so a change
// costs the same with 100 firms as with 100k; a new firm list resets the model.
class GroupFirmListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        FirmIdRole = Qt::UserRole + 1,
        // the proposal is present (an empty one too: the card tests presence only)
        ProposalPresentRole,
        CurrentRole,
        HighlightedRole,
        // whether the variant chips are shown: a template is chosen
        TemplateChosenRole,
        // QList<QPair<icon, text>> as a QVariantList of two-item QStringLists: e-mail, city,
        // address and phone, each only when present and not empty
        DetailsRole,
        // the number of those lines, cheap enough for laying out every row
        DetailCountRole,
        // three booleans: which variant slots are filled
        VariantsFilledRole,
        // the slot being generated, -1 when none
        GeneratingSlotRole,
    };

    explicit GroupFirmListModel(GroupKpGenerationState *state, QObject *parent = nullptr);

    void sync();
    std::optional<int> rowOf(qint64 firmId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void reset();
    void touch(std::optional<qint64> firmId);

    QPointer<GroupKpGenerationState> m_state;
    quint64 m_version = 0;
    int m_rows = 0;
    QHash<qint64, int> m_rowOfFirm;
    std::optional<qint64> m_current;
    std::optional<qint64> m_highlighted;
    bool m_templateChosen = false;
};

} // namespace quillora
