#pragma once

#include "models/email_address.h"
#include "models/unsubscribe.h"
#include "screens/common/first_load.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace quillora {

class AddressDialog;
class CardListPage;
class UnsubscribeSettingsDialog;

// The "Отписки" tab, "Отписки и черный список": the unsubscribes, the blacklist and the bad
// addresses ("БЭД_ЕМАЙЛ") that a mass send will not write to, one search over all three, and
// the pull of unsubscribes from the unsubscribe service.
class UnsubscribeScreen : public QWidget {
    Q_OBJECT

public:
    enum TabIndex { UnsubscribesTab, BlacklistTab, BadEmailsTab };

    // Asks for the bad-address file; empty when the user cancels. Throws on a dialog failure.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent)>;
    // Tests replace the native dialog; an empty picker restores it.
    static void setFilePickerForTesting(FilePicker picker);

    explicit UnsubscribeScreen(QWidget *parent = nullptr);
    ~UnsubscribeScreen() override;

    // True until the first load has ended, whether it succeeded or failed.
    bool isLoading() const { return m_firstLoad.isLoading(); }
    bool isRestrictedUser() const { return m_restrictedUser; }
    // Whether a pull from the service runs, started from this page or from one left since.
    static bool isSyncing();
    static constexpr qsizetype kItemBatch = 100;
    QString searchQuery() const { return m_searchQuery; }
    QTabWidget *tabs() const { return m_tabs; }

    QCoro::Task<void> refreshUnsubscribes();
    // Goes on when the page is left; its outcome is shown in the window's message bar and
    // reloads every page open by then.
    QCoro::Task<void> syncUnsubscribesFromServer();
    void showAddToBlacklistDialog();
    void confirmRemoveFromBlacklist(const EmailAddress &address);
    void showAddToBadEmailsDialog();
    void showMassAddToBadEmailsDialog();
    QCoro::Task<void> importBadEmailsFromFile();
    void confirmRemoveBadEmail(const Unsubscribe &entry);
    void confirmRemoveUnsubscribe(const Unsubscribe &entry);
    QCoro::Task<void> processBatchBadEmails(QString text);
    // The service's base address and key.
    QCoro::Task<void> showServiceSettingsDialog();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct TabView {
        CardListPage *stack = nullptr;
        QLineEdit *search = nullptr;
        QAction *clearSearch = nullptr;
        QVBoxLayout *items = nullptr;
        QLabel *noResults = nullptr;
        QScrollArea *scroll = nullptr;
        // Cards are made a batch at a time as the list is scrolled: a list of thousands of
        // addresses would otherwise stall every keystroke of the search.
        std::function<QWidget *(qsizetype)> makeItem;
        qsizetype total = 0;
        qsizetype shown = 0;
    };

    static void setSyncRunning(bool running);

    void checkUserStatus();
    QCoro::Task<void> fetchUnsubscribes();
    QCoro::Task<void> addToBlacklist(AddressDialog *dialog, QString email);
    QCoro::Task<void> removeFromBlacklist(EmailAddress address);
    QCoro::Task<void> addBadEmail(AddressDialog *dialog, QString email);
    QCoro::Task<void> removeBadEmail(Unsubscribe entry);
    QCoro::Task<void> removeUnsubscribe(Unsubscribe entry);
    // Await a started change of the lists, then reload them and report the outcome; an
    // address dialog closes on success and is usable again after a failure.
    QCoro::Task<void> finishAddition(AddressDialog *dialog, QCoro::Task<void> addition, QString done, QString failed);
    QCoro::Task<void> finishRemoval(QCoro::Task<void> removal, QString done, QString failed);
    QCoro::Task<void> saveServiceSettings(UnsubscribeSettingsDialog *dialog, QString baseUrl, QString apiKey);

    QWidget *buildTab(TabView &view, QWidget *emptyPage, QWidget *listHeader);
    QWidget *buildUnsubscribesTab();
    QWidget *buildBlacklistTab();
    QWidget *buildBadEmailsTab();
    QPushButton *addToBlacklistButton(const QString &objectName);
    QWidget *buildUnsubscribeItem(const Unsubscribe &entry);
    QWidget *buildBlacklistItem(const EmailAddress &address);
    QWidget *buildBadEmailItem(const Unsubscribe &entry);
    void setSearchQuery(const QString &text);
    void rebuild();
    void fillTab(TabView &view, bool listEmpty, qsizetype count, std::function<QWidget *(qsizetype)> makeItem);
    void showMoreItems(TabView &view);
    void confirm(const QString &title, const QString &question, std::function<void()> onConfirmed);

    QList<Unsubscribe> m_unsubscribes;
    QList<Unsubscribe> m_badEmails;
    QList<EmailAddress> m_blacklisted;
    FirstLoad m_firstLoad;
    bool m_restrictedUser = false;
    QString m_searchQuery;

    QToolButton *m_syncButton = nullptr;
    QTabWidget *m_tabs = nullptr;
    TabView m_views[3];
    QList<QPushButton *> m_blacklistAddButtons;
};

} // namespace quillora
