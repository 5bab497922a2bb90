#pragma once

#include "data/email_group_dao.h"
#include "models/email_group.h"
#include "screens/common/first_load.h"
#include "services/imports/address_import_run.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QToolButton;

namespace quillora {

class AddressWorkDialog;
class CardListPage;
class EmailGroupDialog;
class EmailImportProgressDialog;
class TopBar;

// The "Email группы" tab: the address groups of the address database as cards, with their
// create, edit, delete and details dialogs, and the import of address list files into a group
// or into the address base alone. The restricted account may also clear the whole base.
class EmailGroupsScreen : public QWidget {
    Q_OBJECT

public:
    explicit EmailGroupsScreen(QWidget *parent = nullptr);
    ~EmailGroupsScreen() override;

    // True until the first load has ended, whether it succeeded or failed.
    bool isLoading() const { return m_firstLoad.isLoading(); }
    bool isRestrictedAccount() const { return m_restrictedAccount; }
    const QList<EmailGroup> &groups() const { return m_groups; }

    // Reloads the list; a failed reload leaves it as it was.
    QCoro::Task<void> refreshEmailGroups();
    void showAddEmailGroupDialog();
    void showEditEmailGroupDialog(const EmailGroup &group);
    QCoro::Task<void> confirmDeleteEmailGroup(EmailGroup group);
    void showEmailGroupDetails(const EmailGroup &group);
    QCoro::Task<void> showEmailsInGroup(EmailGroup group, QWidget *over);
    QCoro::Task<void> confirmClearAllEmails();
    QCoro::Task<void> importEmailsFromFile(std::optional<EmailGroup> groupToImportInto = std::nullopt);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> fetchEmailGroups();
    void checkAccount();
    QCoro::Task<void> createGroup(EmailGroupDialog *dialog);
    QCoro::Task<void> updateGroup(EmailGroupDialog *dialog, EmailGroup original);
    QCoro::Task<void> offerImport(EmailGroup group);
    QCoro::Task<std::optional<QString>> chooseFile();
    QCoro::Task<void> showGroupSelectionDialog(QStringList candidates);
    void showImportProgressDialog(QStringList candidates, std::optional<EmailGroup> group);
    void importEmailsWithoutGroup(QStringList candidates);
    QCoro::Task<void> finishImport(QPointer<EmailImportProgressDialog> dialog, bool withGroup,
                                   AddressImportResult result);
    QCoro::Task<void> finishAddressWork(QPointer<AddressWorkDialog> dialog, std::optional<QString> failure,
                                        QString failurePrefix, QString successText);
    QWidget *buildEmailGroupItem(const EmailGroup &group);
    void rebuild();
    void placeFloatingButtons();

    QList<EmailGroup> m_groups;
    FirstLoad m_firstLoad;
    bool m_restrictedAccount = false;

    TopBar *m_topBar;
    QToolButton *m_clearAllButton = nullptr;
    CardListPage *m_body;
    QToolButton *m_importButton;
    QToolButton *m_addButton;
};

} // namespace quillora
