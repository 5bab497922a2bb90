#pragma once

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

#include <functional>
#include <optional>

namespace quillora {

// The one owner of the signed-in account's JSON-stored records. The lists live in memory;
// every change rewrites the account's nine files (each atomically) before it completes.
// Saves and init run one at a time, in the order asked, through the store's own queue.
class LocalStorageService {
public:
    // The process-wide instance, made on first use.
    static LocalStorageService &instance();

    LocalStorageService(const LocalStorageService &) = delete;
    LocalStorageService &operator=(const LocalStorageService &) = delete;

    // Waits for a running save, empties the lists and loads the current account's files.
    QCoro::Task<void> init();

    QList<Firm> getAllFirms() const;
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
    qsizetype insertFirmsInMemory(QList<Firm> &&firms);
    int updateFirmInMemory(const Firm &firm);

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
    QCoro::Task<int> deleteCampaign(qint64 id);

    QCoro::Task<void> saveAllData();

    QCoro::Task<bool> getMinimizeToTray();
    QCoro::Task<void> setMinimizeToTray(bool value);

    // The folder the files of the signed-in account live in (the Documents folder while no
    // user id is stored).
    static QString accountFolder();
    // The credential storage entry that holds a server's password for the current account.
    static QString smtpPasswordEntry(qint64 serverId);
    static QStringList fileNames();

private:
    LocalStorageService() = default;

    // serverChange: the save follows a change of the SMTP servers. A password that cannot
    // reach the credential storage leaves "smtp_servers.json" as it was while the other files
    // are written; only a server change's save then fails with that error. deletedServerId:
    // a server just deleted, whose password entry goes at the end of the save that writes the
    // file without it, while the queue is still held.
    QCoro::Task<void> saveToFiles(bool serverChange = false, std::optional<qint64> deletedServerId = std::nullopt);
    QCoro::Task<void> storeSmtpPasswords();
    QCoro::Task<void> removeDeletedPasswordEntries();
    bool hasUnstoredPasswords() const;
    template <typename Record>
    QCoro::Task<qint64> insertAndSave(QList<Record> &records, Record &record);
    template <typename Record>
    QCoro::Task<int> updateAndSave(QList<Record> &records, Record record);
    template <typename Record>
    QCoro::Task<int> deleteAndSave(QList<Record> &records, qint64 id);
    QCoro::Task<void> loadSmtpPasswords();
    void writeFile(const QString &folder, const QString &fileName, const QByteArray &content) const;
    void writeFile(const QString &folder, const QString &fileName,
                   const std::function<void(QIODevice &)> &write) const;

    QList<Firm> m_firms;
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
};

} // namespace quillora
