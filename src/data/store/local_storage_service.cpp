#include "data/store/local_storage_service.h"

#include "models/json_codec.h"
#include "platform/app_error.h"
#include "platform/console.h"
#include "platform/credential_store.h"
#include "platform/folders.h"
#include "platform/release_away.h"
#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>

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

// The folder of that user's files, made when missing.
QString prepareFolder(std::optional<qint64> userId)
{
    const QString documents = Folders::documentsPath();
    const QString users = documents + QStringLiteral("/users");
    Folders::makePrivatePath(users);
    if (!userId)
        return documents;
    const QString folder = users + u'/' + QString::number(*userId);
    Folders::makePrivatePath(folder);
    return folder;
}

QString prepareFolder() { return prepareFolder(storedUserId()); }

template <typename List>
qint64 nextId(const List &records)
{
    if (records.isEmpty())
        return 1;
    return records.last().id.value_or(0) + 1;
}

template <typename List, typename Record>
qint64 appendWithNewId(List &records, Record &record)
{
    const qint64 id = nextId(records);
    record.id = id;
    records.append(record);
    return id;
}

template <typename Record>
void replaceAt(QList<Record> &records, qsizetype index, const Record &record)
{
    records[index] = record;
}

template <typename Record>
void replaceAt(ChunkedList<Record> &records, qsizetype index, const Record &record)
{
    records.replace(index, record);
}

// Looked for without touching the list: only the record found is replaced, so a list shared
// with a write under way copies as little as it can.
template <typename List, typename Record>
int replaceById(List &records, const Record &record)
{
    qsizetype index = 0;
    for (const Record &stored : std::as_const(records)) {
        if (stored.id == record.id) {
            replaceAt(records, index, record);
            return 1;
        }
        ++index;
    }
    return 0;
}

template <typename List>
std::optional<typename List::value_type> findById(const List &records, qint64 id)
{
    for (const auto &stored : records) {
        if (stored.id == id)
            return stored;
    }
    return std::nullopt;
}

template <typename List>
void removeById(List &records, qint64 id)
{
    records.removeIf([id](const auto &stored) { return stored.id == id; });
}

// The encoder holds its own copy of the list: implicitly shared, so the copy costs nothing
// here, and the writer thread reads it while the window's thread may change its own.
template <typename List>
std::function<void(QIODevice &)> encoder(const List &list)
{
    return [records = list](QIODevice &device) {
        JsonCodec::writeArray(device, records.size(), [&](qsizetype i) { return Value(records[i].toMap()); });
    };
}

// Reads one file into a new list; any failure (unreadable, not JSON, not an array of
// objects, one record that does not read) throws, and the caller keeps the list empty.
template <typename List>
List decode(const QString &path)
{
    using Record = typename List::value_type;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    List records;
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

// What the writer thread hands back from a load: the lists and which files failed.
struct Loaded {
    FirmList firms;
    QList<FirmGroup> firmGroups;
    QList<EmailTemplate> emailTemplates;
    QList<SmtpServer> smtpServers;
    QList<EmailGroup> emailGroups;
    QList<EmailAddress> emailAddresses;
    QList<Campaign> campaigns;
    QList<CampaignEmail> campaignEmails;
    QList<Unsubscribe> unsubscribes;
    QStringList missing;
    QStringList failed;
    QStringList messages;
};

Loaded loadAll(const QString &folder)
{
    Loaded loaded;
    auto load = [&](const QString &fileName, auto &list) {
        using List = std::decay_t<decltype(list)>;
        const QString path = folder + u'/' + fileName;
        if (!QFile::exists(path)) {
            loaded.missing.append(fileName);
            return;
        }
        // A save writes only the files whose lists changed: a file an earlier version left
        // readable by others is closed here rather than at a rewrite that may never come.
        Folders::makePrivateFile(path);
        try {
            list = decode<List>(path);
        } catch (const std::exception &error) {
            list.clear();
            loaded.failed.append(fileName);
            loaded.messages.append(QStringLiteral("LocalStorageService: could not load ") + path + QStringLiteral(": ")
                                   + errorText(error));
        }
    };
    load(kFirmsFile, loaded.firms);
    load(kFirmGroupsFile, loaded.firmGroups);
    load(kEmailTemplatesFile, loaded.emailTemplates);
    load(kSmtpServersFile, loaded.smtpServers);
    load(kEmailGroupsFile, loaded.emailGroups);
    load(kEmailAddressesFile, loaded.emailAddresses);
    load(kCampaignsFile, loaded.campaigns);
    load(kCampaignEmailsFile, loaded.campaignEmails);
    load(kUnsubscribesFile, loaded.unsubscribes);
    return loaded;
}

} // namespace

// One awaited save: resumed when the round that took it has written its files.
struct LocalStorageService::Waiter {
    bool serverChange = false;
    std::optional<qint64> deletedServerId;
    // The file whose change the save is for; none: every file (saveAllData). Only that
    // file's outcome is the save's: a campaign's counters are stored whatever the firms do.
    std::optional<File> file;
    bool done = false;
    std::optional<QString> error;
    std::coroutine_handle<> handle;
};

class LocalStorageService::WaiterAwaiter {
public:
    explicit WaiterAwaiter(std::shared_ptr<Waiter> waiter) : m_waiter(std::move(waiter)) {}
    bool await_ready() const noexcept { return m_waiter->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_waiter->handle = handle; }
    void await_resume() const
    {
        if (m_waiter->error)
            throw AppError(*m_waiter->error);
    }

private:
    std::shared_ptr<Waiter> m_waiter;
};

struct LocalStorageService::FileWrite {
    File file;
    quint64 version;
    std::function<void(QIODevice &)> encode;
};

struct LocalStorageService::WriteOutcome {
    // Per write, in order: empty when it landed, else why it did not.
    std::vector<std::optional<QString>> errors;
};

LocalStorageService &LocalStorageService::instance()
{
    static LocalStorageService store;
    return store;
}

LocalStorageService::LocalStorageService() : m_writer(std::make_unique<QThreadPool>())
{
    m_writer->setMaxThreadCount(1);
    m_writer->setObjectName(QStringLiteral("LocalStorageService writer"));
    // Saves complete while the event loop runs; what a quit cuts short is written here.
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [this] { finishWrites(); });
}

LocalStorageService::~LocalStorageService() { m_writer->waitForDone(); }

template <typename Record>
constexpr LocalStorageService::File LocalStorageService::fileOf()
{
    if constexpr (std::is_same_v<Record, Firm>)
        return Firms;
    else if constexpr (std::is_same_v<Record, FirmGroup>)
        return FirmGroups;
    else if constexpr (std::is_same_v<Record, EmailTemplate>)
        return EmailTemplates;
    else if constexpr (std::is_same_v<Record, SmtpServer>)
        return SmtpServers;
    else
        return Campaigns;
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

QString LocalStorageService::listsFolder() const
{
    return m_listsUserId ? prepareFolder(*m_listsUserId) : prepareFolder();
}

QCoro::Task<void> LocalStorageService::init()
{
    // Before the wait: a run's change arriving while the next account loads is refused too.
    ++m_accountEpoch;
    auto turn = co_await m_queue.lock();
    m_listsUserId = storedUserId();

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
    m_version.fill(0);
    m_writtenVersion.fill(0);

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

    // Decoded on the writer thread: a base of 100k firms takes seconds, which the window
    // spends drawing itself and telling that the account is loading.
    Loaded loaded = co_await QtConcurrent::run(m_writer.get(), loadAll, prepareFolder());
    m_firms = std::move(loaded.firms);
    m_firmGroups = std::move(loaded.firmGroups);
    m_emailTemplates = std::move(loaded.emailTemplates);
    m_smtpServers = std::move(loaded.smtpServers);
    m_emailGroups = std::move(loaded.emailGroups);
    m_emailAddresses = std::move(loaded.emailAddresses);
    m_campaigns = std::move(loaded.campaigns);
    m_campaignEmails = std::move(loaded.campaignEmails);
    m_unsubscribes = std::move(loaded.unsubscribes);
    for (const QString &message : std::as_const(loaded.messages))
        Console::print(message);
    m_failedFiles = QSet<QString>(loaded.failed.cbegin(), loaded.failed.cend());
    const QStringList names = fileNames();
    // A missing file is written by the first save, as if its empty list had changed.
    for (const QString &name : std::as_const(loaded.missing))
        changed(File(names.indexOf(name)));
    // Passwords in clear from an older file move to the credential storage at the next save.
    if (std::any_of(m_smtpServers.cbegin(), m_smtpServers.cend(),
                    [](const SmtpServer &server) { return !server.password.isEmpty(); }))
        changed(SmtpServers);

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

QCoro::Task<void> LocalStorageService::storeSmtpPasswords(QList<SmtpServer> servers)
{
    for (const SmtpServer &server : std::as_const(servers)) {
        if (!server.id)
            continue;
        const QString entry = smtpPasswordEntry(*server.id);
        const QString password = server.password;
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

void LocalStorageService::writeFile(const QString &folder, const QString &fileName, const QByteArray &content)
{
    writeFile(folder, fileName, [&content](QIODevice &device) {
        if (device.write(content) != content.size())
            throw AppError(device.errorString());
    });
}

void LocalStorageService::writeFile(const QString &folder, const QString &fileName,
                                    const std::function<void(QIODevice &)> &write)
{
    const QString path = folder + u'/' + fileName;
    // Written to a temporary file and renamed over the old one: a crash, a kill or a full
    // disk leaves the old content or the new one, never a cut-off file.
    QSaveFile file(path);
    // A full disk often reaches us as "Unknown error": it is told by what is left on the
    // disk, looked at while the new file that filled it is still there.
    const auto failure = [&folder, &path, &file](const QString &reason) {
        constexpr qint64 kNearlyFullBytes = 1 << 20;
        QStorageInfo disk(folder);
        disk.refresh();
        if (file.error() == QFileDevice::ResourceError || (disk.isValid() && disk.bytesAvailable() < kNearlyFullBytes))
            return AppError(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": на диске нет места"));
        // The user reads this in a red bar: the usual obstacles are said in Russian, others
        // with the system's own reason.
        const QFileInfo info(path);
        if (info.isDir())
            return AppError(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": на месте файла папка"));
        if (info.exists() && !info.isWritable())
            return AppError(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": файл защищён от записи"));
        return AppError(QStringLiteral("Не удалось записать ") + path + QStringLiteral(": ") + reason);
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failure(file.errorString());
    // Set on the new file before it takes the old one's place, so the records are never
    // readable by others, not even for a moment.
    Folders::makePrivate(file);
    try {
        write(file);
        // Flushed here, where a full disk is still told by its kind of error.
        if (!file.flush())
            throw AppError(file.errorString());
    } catch (const std::exception &error) {
        const AppError reported = failure(errorText(error));
        file.cancelWriting();
        throw reported;
    }
    if (!file.commit())
        throw failure(file.errorString());
}

LocalStorageService::FileWrite LocalStorageService::snapshot(File file, const QList<SmtpServer> &servers) const
{
    FileWrite write{file, m_version[file], {}};
    switch (file) {
    case Firms: write.encode = encoder(m_firms); break;
    case FirmGroups: write.encode = encoder(m_firmGroups); break;
    case EmailTemplates: write.encode = encoder(m_emailTemplates); break;
    case SmtpServers: write.encode = encoder(servers); break;
    case EmailGroups: write.encode = encoder(m_emailGroups); break;
    case EmailAddresses: write.encode = encoder(m_emailAddresses); break;
    case Campaigns: write.encode = encoder(m_campaigns); break;
    case CampaignEmails: write.encode = encoder(m_campaignEmails); break;
    case Unsubscribes: write.encode = encoder(m_unsubscribes); break;
    case FileCount: break;
    }
    return write;
}

// On the writer thread: touches nothing of the store, only the snapshots it was handed.
// The files are independent and each replaced as a whole: one that cannot be written (a full
// disk, an immutable file) leaves the others to be written.
LocalStorageService::WriteOutcome LocalStorageService::write(const QString &folder, const std::vector<FileWrite> &writes)
{
    WriteOutcome outcome;
    const QStringList names = fileNames();
    for (const FileWrite &each : writes) {
        std::optional<QString> error;
        try {
            writeFile(folder, names[each.file], each.encode);
        } catch (const std::exception &failure) {
            error = errorText(failure);
        }
        outcome.errors.push_back(std::move(error));
    }
    return outcome;
}

QString LocalStorageService::damagedFileMessage(const QString &fileName)
{
    static const QHash<QString, QString> lists{
        {kFirmsFile, QStringLiteral("фирм")},
        {kFirmGroupsFile, QStringLiteral("групп фирм")},
        {kEmailTemplatesFile, QStringLiteral("шаблонов писем")},
        {kSmtpServersFile, QStringLiteral("SMTP-серверов")},
        {kEmailGroupsFile, QStringLiteral("групп адресов")},
        {kEmailAddressesFile, QStringLiteral("адресов")},
        {kCampaignsFile, QStringLiteral("рассылок")},
        {kCampaignEmailsFile, QStringLiteral("писем рассылок")},
        {kUnsubscribesFile, QStringLiteral("отписок")},
    };
    return QStringLiteral("Файл ") + accountFolder() + u'/' + fileName
           + QStringLiteral(" повреждён и не прочитан: изменения списка ") + lists.value(fileName)
           + QStringLiteral(" не сохраняются, пока файл не исправлен");
}

QStringList LocalStorageService::damagedFiles() const
{
    QStringList damaged;
    for (const QString &name : fileNames()) {
        if (m_failedFiles.contains(name))
            damaged.append(name);
    }
    return damaged;
}

std::optional<QString> LocalStorageService::saveErrorOf(const Waiter &waiter,
                                                        const std::array<std::optional<QString>, FileCount> &errors,
                                                        const std::optional<QString> &passwordFailure) const
{
    const QStringList names = fileNames();
    QStringList reasons;
    for (int file = 0; file < FileCount; ++file) {
        if (waiter.file && *waiter.file != file)
            continue;
        if (errors[file])
            reasons.append(*errors[file]);
        // A change to a list whose file did not load is kept in memory only: the save did
        // not write it, and says so.
        else if (m_failedFiles.contains(names[file]) && isChanged(File(file)))
            reasons.append(damagedFileMessage(names[file]));
    }
    if (reasons.isEmpty() && waiter.serverChange && passwordFailure)
        return passwordFailure;
    if (reasons.isEmpty())
        return std::nullopt;
    return reasons.join(QStringLiteral("; "));
}

QCoro::Task<void> LocalStorageService::saveToFiles(bool serverChange, std::optional<qint64> deletedServerId,
                                                   std::optional<File> file)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->serverChange = serverChange;
    waiter->deletedServerId = deletedServerId;
    waiter->file = file;
    m_waiting.push_back(waiter);
    if (!m_roundsRunning) {
        m_roundsRunning = true;
        m_rounds = std::make_unique<QCoro::Task<void>>(writeRounds());
    }
    co_await WaiterAwaiter(waiter);
}

QCoro::Task<void> LocalStorageService::writeRounds()
{
    while (!m_waiting.empty()) {
        auto turn = co_await m_queue.lock();
        // Every save waiting now made its change before it asked: the lists taken below hold
        // them all, so one write serves them all.
        std::vector<std::shared_ptr<Waiter>> waiters = std::exchange(m_waiting, {});

        const QString folder = listsFolder();
        Console::print(QStringLiteral("Saving data to: ") + folder);

        // A damaged file may list servers whose entries are still the only copy of their
        // passwords: nothing of it is touched until it loads again.
        std::optional<QString> passwordFailure;
        bool writeServers = false;
        QList<SmtpServer> servers;
        quint64 serversVersion = m_version[SmtpServers];
        if (!m_failedFiles.contains(kSmtpServersFile)) {
            bool serverChange = false;
            for (const auto &waiter : waiters) {
                serverChange = serverChange || waiter->serverChange;
                if (waiter->deletedServerId)
                    m_deletedEntries.insert(smtpPasswordEntry(*waiter->deletedServerId), *waiter->deletedServerId);
            }
            if (isChanged(SmtpServers)) {
                // The servers as they stand now are the ones written, once their passwords are
                // stored; a change made meanwhile counts again and goes with the next round.
                servers = m_smtpServers;
                bool passwordsStored = false;
                if (!m_credentialStoreFailing || serverChange || !hasUnstoredPasswords()) {
                    try {
                        co_await storeSmtpPasswords(servers);
                        m_credentialStoreFailing = false;
                        passwordsStored = true;
                    } catch (const std::exception &error) {
                        m_credentialStoreFailing = true;
                        passwordFailure = errorText(error);
                    }
                }
                if (passwordsStored) {
                    for (SmtpServer &server : servers)
                        server.password.clear();
                    writeServers = true;
                } else {
                    // The file keeps servers whose passwords the credential storage holds (or,
                    // from an older file, carries in clear as before); the change waits in memory.
                    Console::print(QStringLiteral("LocalStorageService: ") + kSmtpServersFile
                                   + QStringLiteral(" left unchanged: a password could not be stored")
                                   + (passwordFailure ? QStringLiteral(": ") + *passwordFailure : QString()));
                }
            }
        }

        std::vector<FileWrite> writes;
        const QStringList names = fileNames();
        for (int file = 0; file < FileCount; ++file) {
            if (!isChanged(File(file)) || m_failedFiles.contains(names[file]))
                continue;
            if (file == SmtpServers) {
                if (writeServers) {
                    FileWrite each = snapshot(SmtpServers, servers);
                    each.version = serversVersion;
                    writes.push_back(std::move(each));
                }
                continue;
            }
            writes.push_back(snapshot(File(file), servers));
        }
        WriteOutcome outcome;
        if (!writes.empty())
            outcome = co_await QtConcurrent::run(m_writer.get(), &LocalStorageService::write, folder, writes);
        bool serversWritten = false;
        std::array<std::optional<QString>, FileCount> errors;
        for (size_t i = 0; i < outcome.errors.size(); ++i) {
            const FileWrite &each = writes[i];
            if (outcome.errors[i]) {
                Console::print(QStringLiteral("LocalStorageService: ") + *outcome.errors[i]);
                errors[each.file] = outcome.errors[i];
                continue;
            }
            // finishWrites may have written a newer one meanwhile.
            m_writtenVersion[each.file] = std::max(m_writtenVersion[each.file], each.version);
            serversWritten = serversWritten || each.file == SmtpServers;
        }

        // Removed while the queue is still held: run after the save, a removal could finish
        // after the next save had left the entry alone because a new server, given the freed
        // id, has the same password, and take that password with it. Only once the file no
        // longer lists the server: until then a load would read the server again, and its
        // password with it.
        if (serversWritten)
            co_await removeDeletedPasswordEntries();
        turn.release();

        for (const auto &waiter : waiters) {
            waiter->done = true;
            waiter->error = saveErrorOf(*waiter, errors, passwordFailure);
        }
        // The snapshots may hold the last reference to a list the window's thread has since
        // replaced: 100k firms are freed on the pool, not here.
        ReleaseAway::drop(std::move(writes));
        // Resumed only now, each of them may ask for further saves: they wait for the next round.
        for (const auto &waiter : waiters) {
            if (waiter->handle)
                std::exchange(waiter->handle, {}).resume();
        }
    }
    m_roundsRunning = false;
}

QCoro::Task<void> LocalStorageService::saveServersAtQuit(std::shared_ptr<bool> done)
{
    try {
        co_await saveToFiles(true, std::nullopt, SmtpServers);
    } catch (const std::exception &error) {
        Console::print(QStringLiteral("LocalStorageService: ") + errorText(error));
    }
    *done = true;
}

void LocalStorageService::finishWrites()
{
    // The passwords go to the credential storage only with the event loop running, and a
    // server whose password it does not hold yet keeps the file as it is: the loop runs a
    // little longer for them, bounded, as a quit must end.
    if (isChanged(SmtpServers) && !m_failedFiles.contains(kSmtpServersFile) && hasUnstoredPasswords()
        && QCoreApplication::instance()) {
        auto done = std::make_shared<bool>(false);
        m_quitSave = std::make_unique<QCoro::Task<void>>(saveServersAtQuit(done));
        QDeadlineTimer deadline(kQuitPasswordWait);
        QEventLoop loop;
        QTimer wake;
        wake.start(20);
        while (!*done && !deadline.hasExpired())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    m_writer->waitForDone();
    const QString folder = listsFolder();
    const QStringList names = fileNames();
    std::vector<FileWrite> writes;
    for (int file = 0; file < FileCount; ++file) {
        if (!isChanged(File(file)) || m_failedFiles.contains(names[file]))
            continue;
        // Passwords go to the credential storage only with the event loop running: servers
        // whose passwords it does not hold yet keep the file as it is.
        if (file == SmtpServers && hasUnstoredPasswords())
            continue;
        QList<SmtpServer> servers = m_smtpServers;
        for (SmtpServer &server : servers)
            server.password.clear();
        writes.push_back(snapshot(File(file), servers));
    }
    if (writes.empty())
        return;
    const WriteOutcome outcome = write(folder, writes);
    for (size_t i = 0; i < outcome.errors.size(); ++i) {
        if (outcome.errors[i])
            Console::print(QStringLiteral("LocalStorageService: ") + *outcome.errors[i]);
        else
            m_writtenVersion[writes[i].file] = writes[i].version;
    }
}

QCoro::Task<void> LocalStorageService::saveAllData() { co_await saveToFiles(); }

QCoro::Task<void> LocalStorageService::closeAccount()
{
    ++m_accountEpoch;
    bool anyChanged = false;
    for (int file = 0; file < FileCount; ++file)
        anyChanged = anyChanged || isChanged(File(file));
    if (!anyChanged && !m_roundsRunning)
        co_return;
    try {
        co_await saveToFiles();
    } catch (const std::exception &error) {
        // The change that asked for the save was told of the failure; signing out goes on.
        Console::print(QStringLiteral("LocalStorageService: ") + errorText(error));
    }
}

// The record is changed in the list at once, before the save that follows: a caller's
// record gets its id before the first suspension, and any save asked for later writes it.
template <typename List>
QCoro::Task<qint64> LocalStorageService::insertAndSave(List &records, typename List::value_type &record)
{
    using Record = typename List::value_type;
    const qint64 id = appendWithNewId(records, record);
    changed(fileOf<Record>());
    co_await saveToFiles(std::is_same_v<Record, SmtpServer>, std::nullopt, fileOf<Record>());
    co_return id;
}

template <typename List>
QCoro::Task<int> LocalStorageService::updateAndSave(List &records, typename List::value_type record)
{
    using Record = typename List::value_type;
    if (replaceById(records, record) == 0)
        co_return 0;
    changed(fileOf<Record>());
    co_await saveToFiles(std::is_same_v<Record, SmtpServer>, std::nullopt, fileOf<Record>());
    co_return 1;
}

template <typename List>
QCoro::Task<int> LocalStorageService::deleteAndSave(List &records, qint64 id)
{
    using Record = typename List::value_type;
    removeById(records, id);
    changed(fileOf<Record>());
    co_await saveToFiles(false, std::nullopt, fileOf<Record>());
    co_return 1;
}

// Firms

FirmList LocalStorageService::getAllFirms() const { return m_firms; }
std::optional<Firm> LocalStorageService::getFirmById(qint64 id) const { return findById(m_firms, id); }

QCoro::Task<qint64> LocalStorageService::insertFirm(Firm &firm)
{
    return insertAndSave(m_firms, firm);
}

QCoro::Task<int> LocalStorageService::updateFirm(Firm firm)
{
    return updateAndSave(m_firms, std::move(firm));
}

void LocalStorageService::deleteFirmInMemory(qint64 id)
{
    removeById(m_firms, id);
    changed(Firms);
}
qint64 LocalStorageService::insertFirmInMemory(Firm &firm)
{
    changed(Firms);
    return appendWithNewId(m_firms, firm);
}
qint64 LocalStorageService::insertFirmInMemory(Firm &&firm)
{
    changed(Firms);
    const qint64 id = nextId(m_firms);
    firm.id = id;
    m_firms.append(std::move(firm));
    return id;
}
qsizetype LocalStorageService::insertFirmsInMemory(FirmList &&firms)
{
    changed(Firms);
    qint64 id = nextId(m_firms);
    for (qsizetype i = 0; i < firms.size(); ++i)
        firms.modify(i).id = id++;
    const qsizetype first = m_firms.size();
    // An empty store takes the chunks as they are instead of moving 100k firms into new ones.
    if (m_firms.isEmpty()) {
        m_firms = std::move(firms);
    } else {
        for (qsizetype i = 0; i < firms.size(); ++i)
            m_firms.append(std::move(firms.modify(i)));
        firms.clear();
    }
    return first;
}
int LocalStorageService::updateFirmInMemory(const Firm &firm)
{
    const int replaced = replaceById(m_firms, firm);
    if (replaced > 0)
        changed(Firms);
    return replaced;
}

// Read and replaced with no suspension between them, so nothing can come in between.
QCoro::Task<LocalStorageService::Change> LocalStorageService::changeFirm(quint64 epoch, qint64 id,
                                                                         std::function<bool(Firm &)> change)
{
    if (!holdsAccount(epoch))
        co_return Change::OtherAccount;
    std::optional<Firm> firm = getFirmById(id);
    if (!firm)
        co_return Change::Missing;
    if (!change(*firm))
        co_return Change::Superseded;
    co_await updateFirm(std::move(*firm));
    co_return Change::Applied;
}

LocalStorageService::Change LocalStorageService::changeFirmInMemory(quint64 epoch, qint64 id,
                                                                    const std::function<bool(Firm &)> &change)
{
    if (!holdsAccount(epoch))
        return Change::OtherAccount;
    std::optional<Firm> firm = getFirmById(id);
    if (!firm)
        return Change::Missing;
    if (!change(*firm))
        return Change::Superseded;
    updateFirmInMemory(*firm);
    return Change::Applied;
}

// Firm groups

QList<FirmGroup> LocalStorageService::getAllFirmGroups() const { return m_firmGroups; }

QCoro::Task<qint64> LocalStorageService::insertFirmGroup(FirmGroup &group)
{
    return insertAndSave(m_firmGroups, group);
}

void LocalStorageService::deleteFirmGroupInMemory(qint64 id)
{
    removeById(m_firmGroups, id);
    changed(FirmGroups);
}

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
    changed(SmtpServers);
    co_await saveToFiles(true, id, SmtpServers);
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

QCoro::Task<int> LocalStorageService::updateCampaignOf(quint64 epoch, Campaign campaign)
{
    if (!holdsAccount(epoch))
        co_return 0;
    co_return co_await updateCampaign(std::move(campaign));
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
