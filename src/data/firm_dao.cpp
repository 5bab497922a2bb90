#include "data/firm_dao.h"

#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "services/imports/excel_import_service.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <utility>

namespace quillora {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

void log(const QString &line) { Console::print(u"FirmDao: "_s + line); }

QString orNull(const std::optional<QString> &text) { return text && !text->isEmpty() ? *text : u"null"_s; }

QString groupText(std::optional<qint64> groupId) { return groupId ? QString::number(*groupId) : u"null"_s; }

std::optional<QString> textOf(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

const QString kReadFailurePrefix = u"Критическая ошибка импорта: "_s;

// A long job on the window's thread hands the event loop a turn this often, so the
// window keeps redrawing.
constexpr qint64 kYieldEveryMs = 50;

const QString kSaveErrorKey = u"saveError"_s;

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

// Formatting a local time is the dearest step of storing one imported firm, and the text
// up to the seconds changes only once a second; the rest is the clock's own layout.
class StampCache {
public:
    QString now()
    {
        const qint64 micros = Clock::now().time_since_epoch().count();
        qint64 second = micros / 1000000;
        if (micros % 1000000 < 0)
            --second;
        const qint64 rest = micros - second * 1000000;
        if (second != m_second || m_prefix.isEmpty()) {
            m_second = second;
            m_prefix = Clock::timestamp(Clock::TimePoint(std::chrono::seconds(second))).left(19);
        }
        // Laid out in one string: the tail is a point and three or six digits.
        const bool micros6 = rest % 1000 != 0;
        QString text(m_prefix.size() + (micros6 ? 7 : 4), Qt::Uninitialized);
        QChar *out = std::copy(m_prefix.cbegin(), m_prefix.cend(), text.data());
        *out++ = u'.';
        const auto digits = [&out](int value) {
            out[0] = QChar(char16_t(u'0' + value / 100));
            out[1] = QChar(char16_t(u'0' + value / 10 % 10));
            out[2] = QChar(char16_t(u'0' + value % 10));
            out += 3;
        };
        digits(int(rest / 1000));
        if (micros6)
            digits(int(rest % 1000));
        return text;
    }

private:
    qint64 m_second = 0;
    QString m_prefix;
};

} // namespace

QCoro::Task<QList<Firm>> FirmDao::getAllFirms() { co_return m_store.getAllFirms(); }

QCoro::Task<std::optional<Firm>> FirmDao::getFirmById(qint64 id) { co_return m_store.getFirmById(id); }

QCoro::Task<QList<Firm>> FirmDao::getFirmsByGroupId(qint64 groupId)
{
    // Iterated as const: a range-for over the returned copy would detach it and copy every firm.
    const QList<Firm> all = m_store.getAllFirms();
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

void FirmDao::printInsert(const Firm &firm) const
{
    log(u"Inserting firm: "_s + firm.name);
    log(u"Firm details - Email: "_s + orNull(firm.email) + u", Phone: "_s + orNull(firm.phone) + u", Address: "_s
        + orNull(firm.address) + u", City: "_s + orNull(firm.city));
}

QCoro::Task<qint64> FirmDao::insertFirm(Firm firm)
{
    printInsert(firm);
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

QCoro::Task<QList<FirmGroup>> FirmDao::getAllGroupsWithCounts()
{
    QHash<qint64, qint64> counts;
    const QList<Firm> all = m_store.getAllFirms();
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
    const QList<Firm> firms = co_await getFirmsByGroupId(groupId);
    const int total = int(firms.size());
    for (int k = 1; k <= total; ++k) {
        const Firm &firm = firms[k - 1];
        if (!firm.id)
            continue;
        m_store.deleteFirmInMemory(*firm.id);
        if (onProgress)
            onProgress(k, total);
        co_await Delay::wait(1ms);
    }
    m_store.deleteFirmGroupInMemory(groupId);
    co_await m_store.saveAllData();
}

QCoro::Task<void> FirmDao::moveFirmsToGroup(qint64 sourceGroupId, qint64 targetGroupId, ProgressCallback onProgress)
{
    // Moving into the same group would otherwise delete the group it just filled.
    if (sourceGroupId == targetGroupId)
        co_return;
    const QList<Firm> firms = co_await getFirmsByGroupId(sourceGroupId);
    const int total = int(firms.size());
    for (int k = 1; k <= total; ++k) {
        Firm moved = firms[k - 1];
        if (!moved.id)
            continue;
        moved.groupId = targetGroupId;
        moved.updatedAt = Clock::timestamp();
        // In memory only: one save at the end instead of nine files rewritten per firm.
        m_store.updateFirmInMemory(moved);
        if (onProgress)
            onProgress(k, total);
        co_await Delay::wait(1ms);
    }
    m_store.deleteFirmGroupInMemory(sourceGroupId);
    co_await m_store.saveAllData();
}

QCoro::Task<QStringList> FirmDao::getAllFirmEmails()
{
    QStringList emails;
    // Iterated as const: a range-for over the returned copy would detach it and copy every firm.
    const QList<Firm> all = m_store.getAllFirms();
    for (const Firm &firm : all) {
        if (firm.email && !firm.email->isEmpty())
            emails.append(*firm.email);
    }
    co_return emails;
}

QCoro::Task<RecordMap> FirmDao::importFirmsFromFile(QString path, std::optional<qint64> groupId)
{
    log(u"Starting import from file: "_s + path + u" with group ID: "_s + groupText(groupId));
    std::optional<QString> failure;
    RecordMap result;
    try {
        ExcelImportService reader;
        QList<int> rows;
        QList<ExcelImportData> records;
        // Exports from Windows tools often spell the extension in capitals.
        if (path.endsWith(u".csv"_s, Qt::CaseInsensitive)) {
            log(u"Detected CSV file"_s);
            records = co_await reader.importFirmsFromCsv(path, &rows);
        } else {
            log(u"Detected Excel file"_s);
            records = co_await reader.importFirmsFromExcel(path, &rows);
        }
        log(u"Successfully parsed "_s + QString::number(records.size()) + u" firms from file"_s);

        const QStringList emails = co_await getAllFirmEmails();
        QSet<QString> known(emails.cbegin(), emails.cend());
        log(u"Found "_s + QString::number(known.size()) + u" existing emails in DB for de-duplication."_s);

        log(u"Converted to map format, starting import with de-duplication."_s);

        // The records go straight to the import, without a map per row, and each is released
        // as soon as its firm is stored, so the rows and the stored firms are not all alive together.
        const qsizetype total = records.size();
        const auto takeRow = [&records, &rows](qsizetype i, ImportRow &row) {
            row.row = rows.value(i, int(i) + 2);
            row.data = std::move(records[i]);
        };
        result = co_await importRows(total, takeRow, std::move(known), groupId);
        records = {};
        rows = {};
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
    // Taken out of the list, so each row's map is released as soon as its firm is stored.
    const auto takeRow = [&firms](qsizetype i, ImportRow &row) {
        const RecordMap map = std::exchange(firms[i], RecordMap());
        const Value *rowValue = map.find(u"row"_s);
        row.row = rowValue && rowValue->isInt() ? rowValue->toInt() : qint64(i) + 2;
        row.data.name = textOf(map, u"name"_s).value_or(QString());
        row.data.email = textOf(map, u"email"_s);
        row.data.phone = textOf(map, u"phone"_s);
        row.data.website = textOf(map, u"website"_s);
        row.data.address = textOf(map, u"address"_s);
        row.data.city = textOf(map, u"city"_s);
        row.data.description = textOf(map, u"description"_s);
        row.data.rubrics = textOf(map, u"rubrics"_s);
    };
    co_return co_await importRows(firms.size(), takeRow, std::move(knownEmails), groupId);
}

QCoro::Task<RecordMap> FirmDao::importRows(qsizetype count, std::function<void(qsizetype, ImportRow &)> takeRow,
                                           QSet<QString> knownEmails, std::optional<qint64> groupId)
{
    log(u"Starting import of "_s + QString::number(count) + u" firms with group ID: "_s + groupText(groupId));
    QSet<QString> importedEmails;
    importedEmails.reserve(count);
    qint64 imported = 0, noEmail = 0, duplicateInFile = 0, alreadyInDb = 0, errors = 0;
    ValueList details;
    const auto skip = [&details](qint64 row, const QString &name, const QString &email, const QString &reason) {
        RecordMap detail;
        detail.append(u"row"_s, row);
        detail.append(u"name"_s, name);
        detail.append(u"email"_s, email);
        detail.append(u"reason"_s, reason);
        details.emplace_back(std::move(detail));
    };

    QElapsedTimer sinceSave, sinceYield;
    sinceSave.start();
    sinceYield.start();
    qint64 unsaved = 0;
    std::optional<QString> saveFailure;
    StampCache stamps;
    // Sized once for the case where every row is new: growing the store's list step by step
    // would move every firm several times and hold two buffers at each step.
    m_store.reserveFirms(count);

    for (qsizetype i = 0; i < count; ++i) {
        // Fresh each time: moving a row in swaps it with what it replaces, and the list's
        // copy must end up empty.
        ImportRow taken;
        takeRow(i, taken);
        const qint64 row = taken.row;
        ExcelImportData &data = taken.data;
        const QString displayName = !data.name.isEmpty() ? data.name : u"Без названия"_s;
        const QString quoted = u'"' + displayName + u'"';
        const QString rowText = u" (row "_s + QString::number(row);
        const std::optional<QString> &email = data.email;

        if (!email || email->isEmpty()) {
            skip(row, displayName, QString(), u"Отсутствует email адрес"_s);
            log(u"Skipping firm "_s + quoted + rowText + u"): no email"_s);
            ++noEmail;
        } else if (importedEmails.contains(*email)) {
            skip(row, displayName, *email, u"Дубликат email в файле (повторяется)"_s);
            log(u"Skipping firm "_s + quoted + rowText + u"): duplicate email in file: "_s + *email);
            ++duplicateInFile;
        } else if (knownEmails.contains(*email)) {
            skip(row, displayName, *email, u"Email уже существует в базе данных"_s);
            log(u"Skipping firm "_s + quoted + rowText + u"): email already in DB: "_s + *email);
            ++alreadyInDb;
        } else {
            Firm firm;
            firm.name = std::move(data.name);
            firm.email = email;
            firm.phone = std::move(data.phone);
            firm.website = std::move(data.website);
            firm.address = std::move(data.address);
            firm.city = std::move(data.city);
            firm.description = std::move(data.description);
            firm.rubrics = std::move(data.rubrics);
            firm.groupId = groupId;
            firm.userId = 1;
            firm.createdAt = stamps.now();
            firm.updatedAt = stamps.now();
            try {
                printInsert(firm);
                const QString storedName = firm.name;
                m_store.insertFirmInMemory(std::move(firm));
                importedEmails.insert(*email);
                ++imported;
                ++unsaved;
                log(u"Successfully imported firm: "_s + storedName + rowText + u')');
            } catch (const std::exception &error) {
                skip(row, displayName, *email, u"Ошибка при вставке в БД: "_s + errorText(error));
                log(u"Error importing firm "_s + quoted + rowText + u"): "_s + errorText(error));
                ++errors;
            }
        }

        if (unsaved > 0 && sinceSave.elapsed() >= kImportSaveInterval.count()) {
            saveFailure = co_await saveImported(m_store);
            unsaved = 0;
            sinceSave.restart();
            sinceYield.restart();
        } else if (sinceYield.elapsed() >= kYieldEveryMs) {
            co_await Delay::wait(0ms);
            sinceYield.restart();
        }
    }
    // Also after a failed save in between, even when no firm came after it.
    if (unsaved > 0 || saveFailure)
        saveFailure = co_await saveImported(m_store);

    const qint64 skipped = noEmail + duplicateInFile + alreadyInDb + errors;
    log(u"Finished import."_s);
    log(u"  ✓ Импортировано: "_s + QString::number(imported) + u" фирм"_s);
    log(u"  ✗ Пропущено всего: "_s + QString::number(skipped) + u" фирм"_s);
    log(u"    - Без email: "_s + QString::number(noEmail));
    log(u"    - Дубликаты в файле: "_s + QString::number(duplicateInFile));
    log(u"    - Уже в БД: "_s + QString::number(alreadyInDb));
    log(u"    - Ошибки вставки: "_s + QString::number(errors));

    RecordMap result;
    result.append(u"importedCount"_s, imported);
    result.append(u"skippedCount"_s, skipped);
    result.append(u"skippedNoEmail"_s, noEmail);
    result.append(u"skippedDuplicateInFile"_s, duplicateInFile);
    result.append(u"skippedAlreadyInDB"_s, alreadyInDb);
    result.append(u"skippedError"_s, errors);
    result.append(u"skippedDetails"_s, std::move(details));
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
