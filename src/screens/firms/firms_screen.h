#pragma once

#include "data/firm_dao.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "screens/common/first_load.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;

namespace quillora {

class CardListPage;
class FirmCardDelegate;
class FirmListModel;

// The firm list page: every firm of the account or those of one group, as cards.
class FirmsScreen : public QWidget {
    Q_OBJECT

public:
    explicit FirmsScreen(QWidget *parent = nullptr);

    // Loads the firms and the groups again, keeping the chosen group.
    void reload();

    // What the list area shows.
    enum class State { Loading, Failed, Empty, List };
    State state() const { return m_state; }
    std::optional<qint64> selectedGroupId() const { return m_selectedGroupId; }
    FirmListModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> fetchFirms();
    QCoro::Task<void> loadGroups();
    FirmList filteredFirms() const;
    void fillGroupFilter();
    void showFirms();
    void placeFloatingButtons();
    void openImport();

    // The store's list, shared: holding it copies nothing, and a change the store makes
    // meanwhile copies only the chunk it touches.
    FirmList m_firms;
    QList<FirmGroup> m_groups;
    std::optional<qint64> m_selectedGroupId;
    FirstLoad m_firstLoad;
    State m_state = State::Loading;

    QComboBox *m_groupFilter = nullptr;
    CardListPage *m_area = nullptr;
    QListView *m_list = nullptr;
    FirmListModel *m_model = nullptr;
    FirmCardDelegate *m_delegate = nullptr;
    QWidget *m_infoBox = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_addButton = nullptr;
};

} // namespace quillora
