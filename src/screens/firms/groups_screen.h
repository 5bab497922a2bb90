#pragma once

#include "data/firm_dao.h"
#include "models/firm_group.h"
#include "screens/common/first_load.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QPushButton;

namespace quillora {

class CardListPage;
class CreateGroupDialog;

// The firm groups page: every group with its firm count, creating a group, moving all firms
// of one group into another (the emptied group is removed) and deleting a group with its
// firms; moves and deletes run in progress dialogs.
class GroupsScreen : public QWidget {
    Q_OBJECT

public:
    explicit GroupsScreen(QWidget *parent = nullptr);

    enum class State { Loading, Failed, Empty, List };
    State state() const { return m_state; }
    QList<FirmGroup> groups() const { return m_groups; }

    // What the confirmations start: the move or the delete in its progress dialog, ending with
    // the dialog, or with the screen when it goes first.
    QCoro::Task<void> moveGroup(FirmGroup source, FirmGroup target);
    QCoro::Task<void> deleteGroup(FirmGroup group);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> fetchGroups();
    QCoro::Task<void> refreshGroups();
    void showGroups();
    QWidget *buildGroupItem(const FirmGroup &group, QWidget *parent);
    void showCreateGroupDialog();
    QCoro::Task<void> createGroup(CreateGroupDialog *dialog);
    void showMoveGroupDialog(const FirmGroup &group);
    void confirmMoveGroup(const FirmGroup &source, const FirmGroup &target);
    void confirmDeleteGroup(const FirmGroup &group);
    void placeAddButton();

    QList<FirmGroup> m_groups;
    FirstLoad m_firstLoad;
    State m_state = State::Loading;

    CardListPage *m_area = nullptr;
    QPushButton *m_addButton = nullptr;
};

} // namespace quillora
