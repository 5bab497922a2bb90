#include "data/store/local_storage_service.h"

#include "models/json_codec.h"
#include "platform/app_error.h"
#include "platform/console.h"
#include "platform/credential_store.h"
#include "platform/folders.h"
#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <type_traits>

namespace quillora {
namespace {

const QString kFirmsFile = QStringLiteral("firms.json");
const QString kFirmGroupsFile = QStringLiteral("firm_groups.json");
const QString kEmailTemplatesFile = QStringLiteral("email_templates.json");
const QString kSmtpServersFile = QStringLiteral("smtp_servers.json");
const QString kEmailGroupsFile = QStringLiteral("email_groups.json");
const QString kEmailAddressesFile = QStringLiteral("email_addresses.json");
const QString kCampaignsFile = QStringLiteral("campaigns.json");
const QString kCampaignEmailsFile = QStringLiteral("campaign_emails.json");
const QString kUnsubscribesFile = QStringLiteral("unsubscribes.json");

const QString kMinimizeToTrayKey = QStringLiteral("minimize_to_tray");

std::optional<qint64> storedUserId() { return SettingsStore::getInt(QStringLiteral("user_id")); }

// Finds the folder afresh for every load and save, as the signed-in user may change
// between two of them.
QString prepareFolder()
{
    const QString documents = Folders::documentsPath();
    const QString users = documents + QStringLiteral("/users");
    Folders::makePrivatePath(users);
    const std::optional<qint64> userId = storedUserId();
    if (!userId)
        return documents;
    const QString folder = users + u'/' + QString::number(*userId);
    Folders::makePrivatePath(folder);
    return folder;
}

template <typename Record>
qint64 nextId(const QList<Record> &records)
{
    if (records.isEmpty())
        return 1;
    return records.last().id.value_or(0) + 1;
}

template <typename Record>
qint64 appendWithNewId(QList<Record> &records, Record &record)
{
    const qint64 id = nextId(records);
    record.id = id;
    records.append(record);
    return id;
}

template <typename Record>
int replaceById(QList<Record> &records, const Record &record)
{
    for (Record &stored : records) {
        if (stored.id == record.id) {
            stored = record;
            return 1;
        }
    }
    return 0;
}

template <typename Record>
std::optional<Record> findById(const QList<Record> &records, qint64 id)
{
    for (const Record &stored : records) {
        if (stored.id == id)
            return stored;
    }
    return std::nullopt;
}

template <typename Record>
void removeById(QList<Record> &records, qint64 id)
{
    records.removeIf([id](const Record &stored) { return stored.id == id; });
}

template <typename Record>
std::function<void(QIODevice &)> encoder(const QList<Record> &records)
{
    return [&records](QIODevice &device) {
        JsonCodec::writeArray(device, records.size(), [&](qsizetype i) { return Value(records[i].toMap()); });
    };
}

// Reads one file into a new list; any failure (unreadable, not JSON, not an array of
// objects, one record that does not read) throws, and the caller keeps the list empty.
template <typename Record>
QList<Record> decode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    QList<Record> records;
    try {
        JsonCodec::parseArray(file.readAll(), [&](Value &&item) {
            if (!item.isMap())
                throw AppError(QStringLiteral("an item is not an object"));
            records.append(Record::fromMap(item.toMap()));
        });
    } catch (const std::exception &error) {
        throw AppError(path + QStringLiteral(": ") + errorText(error));
    }
    return records;
}

} // namespace

LocalStorageService &LocalStorageService::instance()
{
    static LocalStorageService store;
    return store;
}

QStringList LocalStorageService::fileNames()
{
    return {kFirmsFile, kFirmGroupsFile, kEmailTemplatesFile, kSmtpServersFile, kEmailGroupsFile,
            kEmailAddressesFile, kCampaignsFile, kCampaignEmailsFile, kUnsubscribesFile};
}

QString LocalStorageService::accountFolder()
{
    const std::optional<qint64> userId = storedUserId();
    const QString documents = Folders::documentsPath();
    return userId ? documents + QStringLiteral("/users/") + QString::number(*userId) : documents;
}

QString LocalStorageService::smtpPasswordEntry(qint64 serverId)
{
    const std::optional<qint64> userId = storedUserId();
    return QStringLiteral("smtp_servers.") + (userId ? QString::number(*userId) : QStringLiteral("default"))
           + u'.' + QString::number(serverId) + QStringLiteral(".password");
}

QCoro::Task<void> LocalStorageService::init()
{
    auto turn = co_await m_queue.lock();

    m_firms.clear();
    m_firmGroups.clear();
    m_emailTemplates.clear();
    m_smtpServers.clear();
    m_emailGroups.clear();
    m_emailAddresses.clear();
    m_campaigns.clear();
    m_campaignEmails.clear();
    m_unsubscribes.clear();
    m_failedFiles.clear();
    m_knownPasswords.clear();
    m_deletedEntries.clear();
    m_credentialStoreFailing = false;

    if (storedUserId()) {
        const QString folder = prepareFolder();
        const QStringList names = fileNames();
        const bool anyExists = std::any_of(names.begin(), names.end(), [&](const QString &name) {
            return QFile::exists(folder + u'/' + name);
        });
        if (!anyExists) {
            for (const QString &name : names)
                writeFile(folder, name, QByteArrayLiteral("[]"));
        }
    }

    auto load = [this](const QString &fileName, auto &list) {
        using Record = typename std::decay_t<decltype(list)>::value_type;
        const QString path = prepareFolder() + u'/' + fileName;
        if (!QFile::exists(path))
            return;
        try {
            list = decode<Record>(path);
        } catch (const std::exception &error) {
            list.clear();
            m_failedFiles.insert(fileName);
            Console::print(QStringLiteral("LocalStorageService: could not load ") + path + QStringLiteral(": ")
                           + errorText(error));
        }
    };
    load(kFirmsFile, m_firms);
    load(kFirmGroupsFile, m_firmGroups);
    load(kEmailTemplatesFile, m_emailTemplates);
    load(kSmtpServersFile, m_smtpServers);
    load(kEmailGroupsFile, m_emailGroups);
    load(kEmailAddressesFile, m_emailAddresses);
    load(kCampaignsFile, m_campaigns);
    load(kCampaignEmailsFile, m_campaignEmails);
    load(kUnsubscribesFile, m_unsubscribes);

    co_await loadSmtpPasswords();
}

QCoro::Task<void> LocalStorageService::loadSmtpPasswords()
{
    // Servers are looked up by position after each await: the list is not changed by anyone
    // else while init holds the queue, but take no reference across a suspension anyway.
    for (qsizetype i = 0; i < m_smtpServers.size(); ++i) {
        if (!m_smtpServers[i].id)
            continue;
        const QString entry = smtpPasswordEntry(*m_smtpServers[i].id);
        if (!m_smtpServers[i].password.isEmpty()) {
            // A password in clear from an older file: it moves to the credential storage at
            // the next save, so it is deliberately not marked as known.
            continue;
        }
        QString password;
        try {
            password = (co_await CredentialStore::readSecret(entry)).value_or(QString());
        } catch (const std::exception &error) {
            Console::print(QStringLiteral("LocalStorageService: ") + errorText(error));
        }
        if (i < m_smtpServers.size()) {
            m_smtpServers[i].password = password;
            // Also after a failed read: an unchanged server must not overwrite the stored
            // password with the empty one it was loaded with.
            m_knownPasswords.insert(entry, password);
        }
    }
}

QCoro::Task<void> LocalStorageService::storeSmtpPasswords()
{
    for (qsizetype i = 0; i < m_smtpServers.size(); ++i) {
        if (!m_smtpServers[i].id)
            continue;
        const QString entry = smtpPasswordEntry(*m_smtpServers[i].id);
        const QString password = m_smtpServers[i].password;
        const auto known = m_knownPasswords.constFind(entry);
        if (known != m_knownPasswords.cend() && *known == password)
            continue;
        // A failure ends this step, and "smtp_servers.json", which no longer carries the
        // password, is then not written.
        co_await CredentialStore::writeSecret(entry, password);
        m_knownPasswords.insert(entry, password);
    }
}

bool LocalStorageService::hasUnstoredPasswords() const
{
    for (const SmtpServer &server : m_smtpServers) {
        if (!server.id)
            continue;
        const auto known = m_knownPasswords.constFind(smtpPasswordEntry(*server.id));
        if (known == m_knownPasswords.cend() || *known != server.password)
            return true;
    }
    return false;
}

QCoro::Task<void> LocalStorageService::removeDeletedPasswordEntries()
{
    const QList<QString> entries = m_deletedEntries.keys();
    for (const QString &entry : entries) {
        const qint64 id = m_deletedEntries.value(entry);
        // Kept when another server holds the id by now: the entry is that server's.
        if (findById(m_smtpServers, id)) {
            m_deletedEntries.remove(entry);
            continue;
        }
        try {
            co_await CredentialStore::removeSecret(entry);
            m_knownPasswords.remove(entry);
        } catch (const std::exception &error) {
            // The server is gone from the file; a password left behind in the credential
            // storage is reported but does not undo the delete.
            Console::print(QStringLiteral("LocalStorageService: ") + errorText(error));
        }
        m_deletedEntries.remove(entry);
    }
}

void LocalStorageService::writeFile(const QString &folder, const QString &fileName, const QByteArray &content) const
{
    writeFile(folder, fileName, [&content](QIODevice &device) {
        if (device.write(content) != content.size())
            throw AppError(device.errorString());
    });
}

void LocalStorageService::writeFile(const QString &folder, const QString &fileName,
                                    const std::function<void(QIODevice &)> &write) const
{
    const QString path = folder + u'/' + fileName;
    // Written to a temporary file and renamed over the old one: a crash, a kill or a full
    // disk leaves the old content or the new one, never a cut-off file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Failed to write ") + path + QStringLiteral(": ") + file.errorString());
    // Set on the new file before it takes the old one's place, so the records are never
    // readable by others, not even for a moment.
    Folders::makePrivate(file);
    try {
        write(file);
    } catch (const std::exception &error) {
        file.cancelWriting();
        throw AppError(QStringLiteral("Failed to write ") + path + QStringLiteral(": ") + errorText(error));
    }
    if (!file.commit())
        throw AppError(QStringLiteral("Failed to write ") + path + QStringLiteral(": ") + file.errorString());
}

QCoro::Task<void> LocalStorageService::saveToFiles(bool serverChange, std::optional<qint64> deletedServerId)
{
    auto turn = co_await m_queue.lock();

    const QString folder = prepareFolder();
    Console::print(QStringLiteral("Saving data to: ") + folder);

    auto save = [&](const QString &fileName, const auto &list) {
        if (m_failedFiles.contains(fileName))
            return;
        writeFile(folder, fileName, encoder(list));
    };
    save(kFirmsFile, m_firms);
    save(kFirmGroupsFile, m_firmGroups);
    save(kEmailTemplatesFile, m_emailTemplates);

    // A damaged file may list servers whose entries are still the only copy of their
    // passwords: nothing of it is touched until it loads again.
    std::optional<QString> passwordFailure;
    bool serversWritten = false;
    if (!m_failedFiles.contains(kSmtpServersFile)) {
        if (deletedServerId)
            m_deletedEntries.insert(smtpPasswordEntry(*deletedServerId), *deletedServerId);
        bool passwordsStored = false;
        if (!m_credentialStoreFailing || serverChange || !hasUnstoredPasswords()) {
            try {
                co_await storeSmtpPasswords();
                m_credentialStoreFailing = false;
                passwordsStored = true;
            } catch (const std::exception &error) {
                m_credentialStoreFailing = true;
                passwordFailure = errorText(error);
            }
        }
        if (passwordsStored) {
            QList<SmtpServer> withoutPasswords = m_smtpServers;
            for (SmtpServer &server : withoutPasswords)
                server.password.clear();
            writeFile(folder, kSmtpServersFile, encoder(withoutPasswords));
            serversWritten = true;
        } else {
            // The file keeps servers whose passwords the credential storage holds (or, from an
            // older file, carries in clear as before); the change waits in memory.
            Console::print(QStringLiteral("LocalStorageService: ") + kSmtpServersFile
                           + QStringLiteral(" left unchanged: a password could not be stored")
                           + (passwordFailure ? QStringLiteral(": ") + *passwordFailure : QString()));
        }
    }
    save(kEmailGroupsFile, m_emailGroups);
    save(kEmailAddressesFile, m_emailAddresses);
    save(kCampaignsFile, m_campaigns);
    save(kCampaignEmailsFile, m_campaignEmails);
    save(kUnsubscribesFile, m_unsubscribes);

    // Removed while the queue is still held: run after the save, a removal could finish after
    // the next save had left the entry alone because a new server, given the freed id, has
    // the same password, and take that password with it. Only once the file no longer lists
    // the server: until then a load would read the server again, and its password with it.
    if (serversWritten)
        co_await removeDeletedPasswordEntries();

    if (serverChange && passwordFailure)
        throw AppError(*passwordFailure);
}

QCoro::Task<void> LocalStorageService::saveAllData() { co_await saveToFiles(); }

// The record is changed in the list at once, before the save that follows: a caller's
// record gets its id before the first suspension, and any save asked for later writes it.
template <typename Record>
QCoro::Task<qint64> LocalStorageService::insertAndSave(QList<Record> &records, Record &record)
{
    const qint64 id = appendWithNewId(records, record);
    co_await saveToFiles(std::is_same_v<Record, SmtpServer>);
    co_return id;
}

template <typename Record>
QCoro::Task<int> LocalStorageService::updateAndSave(QList<Record> &records, Record record)
{
    if (replaceById(records, record) == 0)
        co_return 0;
    co_await saveToFiles(std::is_same_v<Record, SmtpServer>);
    co_return 1;
}

template <typename Record>
QCoro::Task<int> LocalStorageService::deleteAndSave(QList<Record> &records, qint64 id)
{
    removeById(records, id);
    co_await saveToFiles();
    co_return 1;
}

// Firms

QList<Firm> LocalStorageService::getAllFirms() const { return m_firms; }
std::optional<Firm> LocalStorageService::getFirmById(qint64 id) const { return findById(m_firms, id); }

QCoro::Task<qint64> LocalStorageService::insertFirm(Firm &firm)
{
    return insertAndSave(m_firms, firm);
}

QCoro::Task<int> LocalStorageService::updateFirm(Firm firm)
{
    return updateAndSave(m_firms, std::move(firm));
}

void LocalStorageService::deleteFirmInMemory(qint64 id) { removeById(m_firms, id); }
qint64 LocalStorageService::insertFirmInMemory(Firm &firm) { return appendWithNewId(m_firms, firm); }
qint64 LocalStorageService::insertFirmInMemory(Firm &&firm)
{
    const qint64 id = nextId(m_firms);
    firm.id = id;
    m_firms.append(std::move(firm));
    return id;
}
qsizetype LocalStorageService::insertFirmsInMemory(QList<Firm> &&firms)
{
    qint64 id = nextId(m_firms);
    for (Firm &firm : firms)
        firm.id = id++;
    const qsizetype first = m_firms.size();
    // An empty store takes the list as it is instead of moving 100k firms into a new one.
    if (m_firms.isEmpty())
        m_firms = std::move(firms);
    else
        m_firms.append(std::move(firms));
    return first;
}
int LocalStorageService::updateFirmInMemory(const Firm &firm) { return replaceById(m_firms, firm); }

// Firm groups

QList<FirmGroup> LocalStorageService::getAllFirmGroups() const { return m_firmGroups; }

QCoro::Task<qint64> LocalStorageService::insertFirmGroup(FirmGroup &group)
{
    return insertAndSave(m_firmGroups, group);
}

void LocalStorageService::deleteFirmGroupInMemory(qint64 id) { removeById(m_firmGroups, id); }

// E-mail templates

QList<EmailTemplate> LocalStorageService::getAllEmailTemplates() const { return m_emailTemplates; }
std::optional<EmailTemplate> LocalStorageService::getEmailTemplateById(qint64 id) const
{
    return findById(m_emailTemplates, id);
}

QCoro::Task<qint64> LocalStorageService::insertEmailTemplate(EmailTemplate &emailTemplate)
{
    return insertAndSave(m_emailTemplates, emailTemplate);
}

QCoro::Task<int> LocalStorageService::updateEmailTemplate(EmailTemplate emailTemplate)
{
    return updateAndSave(m_emailTemplates, std::move(emailTemplate));
}

QCoro::Task<int> LocalStorageService::deleteEmailTemplate(qint64 id)
{
    return deleteAndSave(m_emailTemplates, id);
}

// SMTP servers

QList<SmtpServer> LocalStorageService::getAllSmtpServers() const { return m_smtpServers; }
std::optional<SmtpServer> LocalStorageService::getSmtpServerById(qint64 id) const
{
    return findById(m_smtpServers, id);
}

QCoro::Task<qint64> LocalStorageService::insertSmtpServer(SmtpServer &server)
{
    return insertAndSave(m_smtpServers, server);
}

QCoro::Task<int> LocalStorageService::updateSmtpServer(SmtpServer server)
{
    return updateAndSave(m_smtpServers, std::move(server));
}

QCoro::Task<int> LocalStorageService::deleteSmtpServer(qint64 id)
{
    removeById(m_smtpServers, id);
    co_await saveToFiles(true, id);
    co_return 1;
}

// Campaigns

QList<Campaign> LocalStorageService::getAllCampaigns() const { return m_campaigns; }
std::optional<Campaign> LocalStorageService::getCampaignById(qint64 id) const { return findById(m_campaigns, id); }

QCoro::Task<qint64> LocalStorageService::insertCampaign(Campaign &campaign)
{
    return insertAndSave(m_campaigns, campaign);
}

QCoro::Task<int> LocalStorageService::updateCampaign(Campaign campaign)
{
    return updateAndSave(m_campaigns, std::move(campaign));
}

QCoro::Task<int> LocalStorageService::deleteCampaign(qint64 id)
{
    return deleteAndSave(m_campaigns, id);
}

// Settings

QCoro::Task<bool> LocalStorageService::getMinimizeToTray()
{
    co_return SettingsStore::getBool(kMinimizeToTrayKey).value_or(false);
}

QCoro::Task<void> LocalStorageService::setMinimizeToTray(bool value)
{
    SettingsStore::setBool(kMinimizeToTrayKey, value);
    co_return;
}

} // namespace quillora
