#pragma once

#include "data/store/chunked_list.h"
#include "models/campaign.h"
#include "models/campaign_email.h"
#include "models/email_address.h"
#include "models/email_group.h"
#include "models/email_template.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "models/smtp_server.h"
#include "models/unsubscribe.h"
#include "platform/async_mutex.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillora {

// The firm list as the store holds and hands it out: copies share its chunks of firms.
using FirmList = ChunkedList<Firm>;

// The one owner of the signed-in account's JSON-stored records. The lists live in memory
// and change at once; a change then writes the files whose lists changed since they were
// last written (each replaced atomically), and its awaited save completes when a write that
// holds the change has finished, with that write's error.
//
// Threads: the lists are only touched on the window's thread. Files are written and read by
// one writer thread of the store's own, which owns them: each write is handed an immutable
// snapshot of the lists it writes (implicitly shared copies, so taking one copies nothing,
// and a later change on the window's thread works on its own copy; the firm list is shared in
// chunks, so such a change copies one chunk, not the list) and hands back only the outcome; the start-up load hands back the lists it decoded. Nothing else is shared, so no
// lock is needed. Saves and init take turns through the store's queue: saves asked for while
// one is written fold into the next write, which takes the newest lists.
//
// Accounts: the lists are the account's that the last init loaded, and they are written into
// that account's folder whoever is signed in when a save runs. Work that waits between reading
// a record and changing it hands the store the account epoch it started in, and changes the
// record as it is then (changeFirm): after a sign-out or another account's load it is refused.
class LocalStorageService {
public:
    // The process-wide instance, made on first use.
    static LocalStorageService &instance();

    LocalStorageService(const LocalStorageService &) = delete;
    LocalStorageService &operator=(const LocalStorageService &) = delete;

    // Waits for a running save, empties the lists and loads the current account's files.
    QCoro::Task<void> init();

    // What became of a change asked for after a wait.
    enum class Change {
        Applied,
        // The record moved on since the caller read it, and was left as it is.
        Superseded,
        Missing,
        // The lists belong to another account by now (or to none): nothing was changed.
        OtherAccount,
    };
    // Which account the lists hold: every init and every closeAccount starts a new one. A run
    // takes it when it starts and hands it with its changes, which are then refused once the
    // lists are no longer that account's.
    quint64 accountEpoch() const { return m_accountEpoch; }
    bool holdsAccount(quint64 epoch) const { return epoch == m_accountEpoch; }
    // Sign-out: changes of the account's runs still out are refused from now on, and what was
    // changed before is written into the account's own folder before this completes.
    QCoro::Task<void> closeAccount();

    FirmList getAllFirms() const;
    std::optional<Firm> getFirmById(qint64 id) const;
    // Inserts give the caller's record its new id before the first suspension, append it
    // and save; the id is the result.
    QCoro::Task<qint64> insertFirm(Firm &firm);
    QCoro::Task<int> updateFirm(Firm firm);
    void deleteFirmInMemory(qint64 id);
    // For bulk jobs (imports, group moves) that save once at the end with saveAllData().
    qint64 insertFirmInMemory(Firm &firm);
    qint64 insertFirmInMemory(Firm &&firm);
    // The firms in one step, with new ids in list order; either all of them or, when memory
    // runs out, none. Gives the position of the first of them in the list of all firms.
    qsizetype insertFirmsInMemory(FirmList &&firms);
    int updateFirmInMemory(const Firm &firm);
    // A change made after a wait, on the firm as it is stored now: `change` sets only its own
    // fields and returns false to leave the firm as it is (it moved on since it was read).
    // Refused without calling `change` when the account changed since `epoch`.
    QCoro::Task<Change> changeFirm(quint64 epoch, qint64 id, std::function<bool(Firm &)> change);
    // The same, in memory only, for bulk jobs that save once at the end.
    Change changeFirmInMemory(quint64 epoch, qint64 id, const std::function<bool(Firm &)> &change);

    QList<FirmGroup> getAllFirmGroups() const;
    QCoro::Task<qint64> insertFirmGroup(FirmGroup &group);
    void deleteFirmGroupInMemory(qint64 id);

    QList<EmailTemplate> getAllEmailTemplates() const;
    std::optional<EmailTemplate> getEmailTemplateById(qint64 id) const;
    QCoro::Task<qint64> insertEmailTemplate(EmailTemplate &emailTemplate);
    QCoro::Task<int> updateEmailTemplate(EmailTemplate emailTemplate);
    QCoro::Task<int> deleteEmailTemplate(qint64 id);

    QList<SmtpServer> getAllSmtpServers() const;
    std::optional<SmtpServer> getSmtpServerById(qint64 id) const;
    QCoro::Task<qint64> insertSmtpServer(SmtpServer &server);
    QCoro::Task<int> updateSmtpServer(SmtpServer server);
    QCoro::Task<int> deleteSmtpServer(qint64 id);

    QList<Campaign> getAllCampaigns() const;
    std::optional<Campaign> getCampaignById(qint64 id) const;
    QCoro::Task<qint64> insertCampaign(Campaign &campaign);
    QCoro::Task<int> updateCampaign(Campaign campaign);
    // A run's write of its own campaign: 0, and nothing written, once the account changed
    // since `epoch`.
    QCoro::Task<int> updateCampaignOf(quint64 epoch, Campaign campaign);
    QCoro::Task<int> deleteCampaign(qint64 id);

    // Writes every list changed since it was last written.
    QCoro::Task<void> saveAllData();
    // Blocks until every change is on disk: the write under way ends, and what is changed
    // since is written on the calling thread (the application calls it when it quits). A
    // server's password on its way to the credential storage is waited for, up to
    // kQuitPasswordWait, with the event loop running meanwhile: until it is stored the
    // server cannot be written.
    void finishWrites();
    static constexpr std::chrono::milliseconds kQuitPasswordWait{5000};

    QCoro::Task<bool> getMinimizeToTray();
    QCoro::Task<void> setMinimizeToTray(bool value);

    // The folder the files of the signed-in account live in (the Documents folder while no
    // user id is stored).
    static QString accountFolder();
    // The credential storage entry that holds a server's password for the current account.
    static QString smtpPasswordEntry(qint64 serverId);
    static QStringList fileNames();

    // The files whose last load failed, in table order: their lists take changes that are
    // not written until the file loads again, which the user must be told.
    QStringList damagedFiles() const;
    // What to tell about one of them: the file, and that its list's changes are not kept.
    static QString damagedFileMessage(const QString &fileName);

private:
    LocalStorageService();
    ~LocalStorageService();

    // The files in table order; a list's index is its file's.
    enum File { Firms, FirmGroups, EmailTemplates, SmtpServers, EmailGroups, EmailAddresses, Campaigns,
                CampaignEmails, Unsubscribes, FileCount };
    struct Waiter;
    struct FileWrite;
    struct WriteOutcome;
    class WaiterAwaiter;

    template <typename Record>
    static constexpr File fileOf();
    void changed(File file) { ++m_version[file]; }
    bool isChanged(File file) const { return m_version[file] != m_writtenVersion[file]; }
    FileWrite snapshot(File file, const QList<SmtpServer> &servers) const;
    // Writes each file of the snapshots; one that fails does not keep the others from being
    // written.
    static WriteOutcome write(const QString &folder, const std::vector<FileWrite> &writes);

    // serverChange: the save follows a change of the SMTP servers. A password that cannot
    // reach the credential storage leaves "smtp_servers.json" as it was while the other files
    // are written; only a server change's save then fails with that error. deletedServerId:
    // a server just deleted, whose password entry goes once a written "smtp_servers.json"
    // no longer lists it.
    // file: the file whose change the save is for, whose outcome alone it reports; none:
    // every file.
    QCoro::Task<void> saveToFiles(bool serverChange = false, std::optional<qint64> deletedServerId = std::nullopt,
                                  std::optional<File> file = std::nullopt);
    // The error a save hears: its file's failed write, or that its change went to a list
    // whose file did not load and so is not written.
    std::optional<QString> saveErrorOf(const Waiter &waiter, const std::array<std::optional<QString>, FileCount> &errors,
                                       const std::optional<QString> &passwordFailure) const;
    // Writes rounds while saves wait: each takes the waiting saves and the changed lists.
    QCoro::Task<void> writeRounds();
    QCoro::Task<void> storeSmtpPasswords(QList<SmtpServer> servers);
    // A save of the servers that sets done when it has ended, however it ended.
    QCoro::Task<void> saveServersAtQuit(std::shared_ptr<bool> done);
    QCoro::Task<void> removeDeletedPasswordEntries();
    bool hasUnstoredPasswords() const;
    template <typename List>
    QCoro::Task<qint64> insertAndSave(List &records, typename List::value_type &record);
    template <typename List>
    QCoro::Task<int> updateAndSave(List &records, typename List::value_type record);
    template <typename List>
    QCoro::Task<int> deleteAndSave(List &records, qint64 id);
    QCoro::Task<void> loadSmtpPasswords();
    static void writeFile(const QString &folder, const QString &fileName, const QByteArray &content);
    static void writeFile(const QString &folder, const QString &fileName,
                          const std::function<void(QIODevice &)> &write);

    // Where the lists were loaded from, and so where they are written: the account signed in
    // at the last init, whichever is signed in when a save runs.
    QString listsFolder() const;

    FirmList m_firms;
    QList<FirmGroup> m_firmGroups;
    QList<EmailTemplate> m_emailTemplates;
    QList<SmtpServer> m_smtpServers;
    QList<EmailGroup> m_emailGroups;
    QList<EmailAddress> m_emailAddresses;
    QList<Campaign> m_campaigns;
    QList<CampaignEmail> m_campaignEmails;
    QList<Unsubscribe> m_unsubscribes;

    // Files whose last load failed: never written until a later load succeeds, so that a
    // damaged file is not replaced by the empty list it loaded as.
    QSet<QString> m_failedFiles;
    // What the credential storage holds for each password entry, as far as this store last
    // read or wrote it; an entry is written only when the server's password differs.
    QHash<QString, QString> m_knownPasswords;
    // Entries of deleted servers (entry → server id), removed once a written
    // "smtp_servers.json" no longer lists the server.
    QHash<QString, qint64> m_deletedEntries;
    // Set when a password write failed and cleared when one succeeds: meanwhile only server
    // changes try the credential storage again, so that a keyring that stopped answering
    // does not hold every other save for its whole time-out.
    bool m_credentialStoreFailing = false;
    AsyncMutex m_queue;
    quint64 m_accountEpoch = 0;
    // The user id the lists were loaded for (none: the Documents folder); unset before the
    // first init.
    std::optional<std::optional<qint64>> m_listsUserId;

    // A list's changes are counted; it is written when its count differs from the count its
    // last written file holds. A failed write leaves the count behind, so the next save
    // writes the file again; a file missing at load counts as changed.
    std::array<quint64, FileCount> m_version{};
    std::array<quint64, FileCount> m_writtenVersion{};
    // Saves asked for and not yet taken by a round.
    std::vector<std::shared_ptr<Waiter>> m_waiting;
    std::unique_ptr<QCoro::Task<void>> m_rounds;
    std::unique_ptr<QCoro::Task<void>> m_quitSave;
    bool m_roundsRunning = false;
    // The writer thread: one thread, so the files are written in the order asked.
    std::unique_ptr<QThreadPool> m_writer;
};

} // namespace quillora
