#include "data/firm_dao.h"

#include "data/firm_import_staging.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "services/imports/excel_import_service.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <memory>
#include <utility>

namespace quillora {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

void log(const QString &line) { Console::print(u"FirmDao: "_s + line); }

QString groupText(std::optional<qint64> groupId) { return groupId ? QString::number(*groupId) : u"null"_s; }

std::optional<QString> textOf(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

const QString kReadFailurePrefix = u"Критическая ошибка импорта: "_s;

const QString kSaveErrorKey = u"saveError"_s;

const QString kAccountChanged = u"аккаунт сменился, пока шла работа: изменения не сохранены"_s;

// The firms stay in memory when a save fails, as after any failed change of the store: the
// files before the failing one may hold them already, and other changes made meanwhile may
// have written them too, so taking them out again could not make the files agree. They are
// counted as imported and the result carries the error instead; the next save that succeeds
// writes them.
QCoro::Task<std::optional<QString>> saveImported(LocalStorageService &store)
{
    std::optional<QString> failure;
    try {
        co_await store.saveAllData();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    co_return failure;
}

RecordMap emptyResult(const QString &reason)
{
    RecordMap detail;
    detail.append(u"row"_s, 0);
    detail.append(u"name"_s, QString());
    detail.append(u"email"_s, QString());
    detail.append(u"reason"_s, reason);
    RecordMap result;
    result.append(u"importedCount"_s, 0);
    result.append(u"skippedCount"_s, 0);
    result.append(u"skippedNoEmail"_s, 0);
    result.append(u"skippedDuplicateInFile"_s, 0);
    result.append(u"skippedAlreadyInDB"_s, 0);
    result.append(u"skippedError"_s, 0);
    result.append(u"skippedDetails"_s, ValueList{Value(detail)});
    return result;
}

qint64 counter(const RecordMap &result, const QString &key)
{
    const Value *value = result.find(key);
    return value && value->isInt() ? value->toInt() : 0;
}

} // namespace

QCoro::Task<FirmList> FirmDao::getAllFirms() { co_return m_store.getAllFirms(); }

QCoro::Task<std::optional<Firm>> FirmDao::getFirmById(qint64 id) { co_return m_store.getFirmById(id); }

QCoro::Task<QList<Firm>> FirmDao::getFirmsByGroupId(qint64 groupId)
{
    const FirmList all = m_store.getAllFirms();
    // Sized once: growing a list of 100k firms step by step copies it several times over.
    const auto matches = std::count_if(all.cbegin(), all.cend(), [groupId](const Firm &firm) { return firm.groupId == groupId; });
    QList<Firm> firms;
    firms.reserve(matches);
    for (const Firm &firm : all) {
        if (firm.groupId == groupId)
            firms.append(firm);
    }
    co_return firms;
}

QCoro::Task<qint64> FirmDao::insertFirm(Firm firm)
{
    FirmImportStaging::printInsert(firm);
    co_return co_await m_store.insertFirm(firm);
}

QCoro::Task<int> FirmDao::updateFirm(Firm firm) { co_return co_await m_store.updateFirm(std::move(firm)); }

QCoro::Task<int> FirmDao::updateCommercialProposal(qint64 firmId, QString proposal, QString generatedBy)
{
    const std::optional<Firm> firm = m_store.getFirmById(firmId);
    if (!firm)
        co_return 0;
    // copyWith keeps the stored texts for empty arguments, so an empty proposal changes nothing.
    const auto given = [](const QString &text) { return text.isEmpty() ? std::optional<QString>() : text; };
    Firm updated = firm->copyWith(Clock::timestamp(), given(proposal), std::nullopt, given(generatedBy));
    co_return co_await m_store.updateFirm(std::move(updated));
}

std::optional<QString> FirmDao::storedProposal(qint64 firmId) const
{
    const std::optional<Firm> firm = storedFirm(firmId);
    if (!firm)
        return std::nullopt;
    return firm->commercialProposal.value_or(QString());
}

QCoro::Task<FirmDao::Change> FirmDao::storeGeneratedProposal(quint64 epoch, qint64 firmId,
                                                             std::optional<QString> createdAt, QString expected,
                                                             QString proposal, QString generatedBy)
{
    bool sameFirm = true;
    const Change change = co_await m_store.changeFirm(epoch, firmId, [&](Firm &firm) {
        if (firm.createdAt != createdAt) {
            sameFirm = false;
            return false;
        }
        if (firm.commercialProposal.value_or(QString()) != expected)
            return false;
        firm.commercialProposal = proposal;
        firm.proposalGeneratedBy = generatedBy;
        firm.updatedAt = Clock::timestamp();
        return true;
    });
    co_return sameFirm ? change : Change::Missing;
}

QCoro::Task<FirmDao::Change> FirmDao::storeOwnProposal(quint64 epoch, qint64 firmId, QString proposal,
                                                       std::optional<QString> generatedBy)
{
    co_return co_await m_store.changeFirm(epoch, firmId, [&](Firm &firm) {
        firm.commercialProposal = proposal;
        if (generatedBy)
            firm.proposalGeneratedBy = generatedBy;
        firm.updatedAt = Clock::timestamp();
        return true;
    });
}

QCoro::Task<QList<FirmGroup>> FirmDao::getAllGroupsWithCounts()
{
    QHash<qint64, qint64> counts;
    const FirmList all = m_store.getAllFirms();
    for (const Firm &firm : all) {
        if (firm.groupId)
            ++counts[*firm.groupId];
    }
    QList<FirmGroup> groups;
    for (const FirmGroup &group : m_store.getAllFirmGroups())
        groups.append(group.copyWith(group.id ? counts.value(*group.id, 0) : 0));
    co_return groups;
}

QCoro::Task<qint64> FirmDao::createGroup(FirmGroup group)
{
    log(u"Creating group: "_s + group.name);
    co_return co_await m_store.insertFirmGroup(group);
}

QCoro::Task<void> FirmDao::deleteGroupAndFirms(qint64 groupId, ProgressCallback onProgress)
{
    // Ids are the account's own: after a sign-out they may name another account's firms.
    const quint64 epoch = m_store.accountEpoch();
    const QList<Firm> firms = co_await getFirmsByGroupId(groupId);
    const int total = int(firms.size());
    for (int k = 1; k <= total; ++k) {
        if (!m_store.holdsAccount(epoch))
            throw AppError(kAccountChanged);
        const Firm &firm = firms[k - 1];
        if (!firm.id)
            continue;
        // A firm moved to another group meanwhile is no longer this group's to delete.
        const std::optional<Firm> current = m_store.getFirmById(*firm.id);
        if (current && current->groupId == groupId)
            m_store.deleteFirmInMemory(*firm.id);
        if (onProgress)
            onProgress(k, total);
        co_await Delay::wait(1ms);
    }
    if (!m_store.holdsAccount(epoch))
        throw AppError(kAccountChanged);
    m_store.deleteFirmGroupInMemory(groupId);
    co_await m_store.saveAllData();
}

QCoro::Task<void> FirmDao::moveFirmsToGroup(qint64 sourceGroupId, qint64 targetGroupId, ProgressCallback onProgress)
{
    // Moving into the same group would otherwise delete the group it just filled.
    if (sourceGroupId == targetGroupId)
        co_return;
    const quint64 epoch = m_store.accountEpoch();
    const QList<Firm> firms = co_await getFirmsByGroupId(sourceGroupId);
    const int total = int(firms.size());
    for (int k = 1; k <= total; ++k) {
        const Firm &listed = firms[k - 1];
        if (!listed.id)
            continue;
        // The group only, on the firm as stored now: a proposal or an edit stored while the
        // move goes on stays. In memory only: one save at the end instead of the firm list
        // written again per firm.
        const LocalStorageService::Change change = m_store.changeFirmInMemory(epoch, *listed.id, [&](Firm &firm) {
            if (firm.groupId != sourceGroupId)
                return false;
            firm.groupId = targetGroupId;
            firm.updatedAt = Clock::timestamp();
            return true;
        });
        if (change == LocalStorageService::Change::OtherAccount)
            throw AppError(kAccountChanged);
        if (onProgress)
            onProgress(k, total);
        co_await Delay::wait(1ms);
    }
    if (!m_store.holdsAccount(epoch))
        throw AppError(kAccountChanged);
    m_store.deleteFirmGroupInMemory(sourceGroupId);
    co_await m_store.saveAllData();
}

QCoro::Task<QStringList> FirmDao::getAllFirmEmails() { co_return storedEmails(); }

QStringList FirmDao::storedEmails() const
{
    QStringList emails;
    const FirmList all = m_store.getAllFirms();
    for (const Firm &firm : all) {
        if (firm.email && !firm.email->isEmpty())
            emails.append(*firm.email);
    }
    return emails;
}

QCoro::Task<RecordMap> FirmDao::importFirmsFromFile(QString path, std::optional<qint64> groupId)
{
    log(u"Starting import from file: "_s + path + u" with group ID: "_s + groupText(groupId));
    // The file is read over many waits: the firms belong to the account it was started in.
    const quint64 epoch = m_store.accountEpoch();
    std::optional<QString> failure;
    RecordMap result;
    try {
        ExcelImportService reader;
        std::shared_ptr<FirmRecordFeed> feed;
        // Exports from Windows tools often spell the extension in capitals.
        if (path.endsWith(u".csv"_s, Qt::CaseInsensitive)) {
            log(u"Detected CSV file"_s);
            feed = reader.streamFirmsFromCsv(path);
        } else {
            log(u"Detected Excel file"_s);
            feed = reader.streamFirmsFromExcel(path);
        }
        // Whichever way this ends (a refusal, the caller gone), the read stops with it.
        const std::unique_ptr<FirmRecordFeed, void (*)(FirmRecordFeed *)> stopReading(feed.get(),
                                                                                     [](FirmRecordFeed *f) { f->cancel(); });
        // The rows are taken while the rest of the file is read; nothing reaches the store
        // before the whole file has been read.
        FirmImportStaging staging(groupId);
        QElapsedTimer sinceYield;
        sinceYield.start();
        while (std::optional<FirmRecordFeed::Batch> batch = co_await feed->next()) {
            for (qsizetype i = 0; i < batch->records.size(); ++i)
                staging.take(batch->rows[i], std::move(batch->records[i]));
            if (sinceYield.elapsed() >= FirmImportStaging::kYieldEveryMs) {
                co_await Delay::wait(0ms);
                sinceYield.restart();
            }
        }
        if (const std::exception_ptr readFailure = feed->failure())
            std::rethrow_exception(readFailure);
        const qsizetype total = staging.size();
        log(u"Successfully parsed "_s + QString::number(total) + u" firms from file"_s);

        if (!m_store.holdsAccount(epoch))
            throw AppError(kAccountChanged);
        // Taken without a pause before the firms are stored, so that no firm stored meanwhile
        // is missed.
        const QStringList emails = storedEmails();
        const QSet<QString> known(emails.cbegin(), emails.cend());
        log(u"Found "_s + QString::number(known.size()) + u" existing emails in DB for de-duplication."_s);

        log(u"Converted to map format, starting import with de-duplication."_s);
        result = co_await storeStaged(staging, known);
        log(u"Import completed."_s);
        log(u"  Total in file: "_s + QString::number(total));
        log(u"  Imported: "_s + QString::number(counter(result, u"importedCount"_s)));
        log(u"  Skipped: "_s + QString::number(counter(result, u"skippedCount"_s)));
        log(u"    - No email: "_s + QString::number(counter(result, u"skippedNoEmail"_s)));
        log(u"    - Duplicate in file: "_s + QString::number(counter(result, u"skippedDuplicateInFile"_s)));
        log(u"    - Already in DB: "_s + QString::number(counter(result, u"skippedAlreadyInDB"_s)));
        log(u"    - Errors: "_s + QString::number(counter(result, u"skippedError"_s)));
    } catch (const std::exception &error) {
        failure = ExcelImportService::errorTextForm(error);
    }
    if (failure) {
        log(u"Error during import: "_s + *failure);
        log(u"Stack trace: not available"_s);
        co_return emptyResult(kReadFailurePrefix + *failure);
    }
    co_return result;
}

std::optional<QString> FirmDao::readFailureOf(const RecordMap &result)
{
    if (counter(result, u"importedCount"_s) != 0 || counter(result, u"skippedCount"_s) != 0)
        return std::nullopt;
    const Value *details = result.find(u"skippedDetails"_s);
    if (!details || !details->isList() || details->toList().size() != 1 || !details->toList().front().isMap())
        return std::nullopt;
    const std::optional<QString> reason = textOf(details->toList().front().toMap(), u"reason"_s);
    if (!reason || !reason->startsWith(kReadFailurePrefix))
        return std::nullopt;
    return reason;
}

QCoro::Task<RecordMap> FirmDao::importFirms(QList<RecordMap> firms, QSet<QString> knownEmails,
                                            std::optional<qint64> groupId)
{
    const quint64 epoch = m_store.accountEpoch();
    FirmImportStaging staging(groupId);
    QElapsedTimer sinceYield;
    sinceYield.start();
    std::optional<QString> refusal;
    try {
        for (qsizetype i = 0; i < firms.size(); ++i) {
            // Taken out of the list, so each row's map is released as soon as its firm is built.
            const RecordMap map = std::exchange(firms[i], RecordMap());
            const Value *rowValue = map.find(u"row"_s);
            ExcelImportData data;
            data.name = textOf(map, u"name"_s).value_or(QString());
            data.email = textOf(map, u"email"_s);
            data.phone = textOf(map, u"phone"_s);
            data.website = textOf(map, u"website"_s);
            data.address = textOf(map, u"address"_s);
            data.city = textOf(map, u"city"_s);
            data.description = textOf(map, u"description"_s);
            data.rubrics = textOf(map, u"rubrics"_s);
            staging.take(rowValue && rowValue->isInt() ? rowValue->toInt() : qint64(i) + 2, std::move(data));
            if (sinceYield.elapsed() >= FirmImportStaging::kYieldEveryMs) {
                co_await Delay::wait(0ms);
                sinceYield.restart();
            }
        }
    } catch (const AppError &error) {
        // Too much text to store: refused as a file the import cannot take, before anything is stored.
        refusal = ExcelImportService::errorTextForm(error);
    }
    if (!refusal && !m_store.holdsAccount(epoch))
        refusal = kAccountChanged;
    if (refusal) {
        log(u"Error during import: "_s + *refusal);
        co_return emptyResult(kReadFailurePrefix + *refusal);
    }
    co_return co_await storeStaged(staging, knownEmails);
}

QCoro::Task<RecordMap> FirmDao::storeStaged(FirmImportStaging &staging, const QSet<QString> &knownEmails)
{
    RecordMap result = co_await staging.store(m_store, knownEmails);
    const qint64 imported = counter(result, u"importedCount"_s);
    std::optional<QString> saveFailure;
    if (imported > 0)
        saveFailure = co_await saveImported(m_store);
    log(u"Finished import."_s);
    log(u"  ✓ Импортировано: "_s + QString::number(imported) + u" фирм"_s);
    log(u"  ✗ Пропущено всего: "_s + QString::number(counter(result, u"skippedCount"_s)) + u" фирм"_s);
    log(u"    - Без email: "_s + QString::number(counter(result, u"skippedNoEmail"_s)));
    log(u"    - Дубликаты в файле: "_s + QString::number(counter(result, u"skippedDuplicateInFile"_s)));
    log(u"    - Уже в БД: "_s + QString::number(counter(result, u"skippedAlreadyInDB"_s)));
    log(u"    - Ошибки вставки: "_s + QString::number(counter(result, u"skippedError"_s)));
    if (saveFailure) {
        log(u"Imported firms are not saved: "_s + *saveFailure);
        result.append(kSaveErrorKey, *saveFailure);
    }
    co_return result;
}

std::optional<QString> FirmDao::saveFailureOf(const RecordMap &result)
{
    const std::optional<QString> error = textOf(result, kSaveErrorKey);
    if (!error)
        return std::nullopt;
    return u"Импортированные фирмы не сохранены: "_s + *error;
}

} // namespace quillora
