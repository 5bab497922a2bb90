#pragma once

#include "models/firm.h"
#include "models/firm_group.h"
#include "models/record_map.h"
#include "data/store/local_storage_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillora {

class FirmImportStaging;

// Firms and firm groups for the screens: plain storage plus the group queries, the group
// move and delete with progress, and the import of firm list files with de-duplication by
// e-mail address.
class FirmDao {
public:
    // The firm just handled (from 1) and the number of firms of the group.
    using ProgressCallback = std::function<void(int position, int total)>;

    // The store's list itself, shared: taking it copies nothing.
    QCoro::Task<FirmList> getAllFirms();
    QCoro::Task<std::optional<Firm>> getFirmById(qint64 id);
    QCoro::Task<QList<Firm>> getFirmsByGroupId(qint64 groupId);
    QCoro::Task<qint64> insertFirm(Firm firm);
    QCoro::Task<int> updateFirm(Firm firm);
    QCoro::Task<int> updateCommercialProposal(qint64 firmId, QString proposal, QString generatedBy);

    QCoro::Task<QList<FirmGroup>> getAllGroupsWithCounts();
    QCoro::Task<qint64> createGroup(FirmGroup group);
    QCoro::Task<void> deleteGroupAndFirms(qint64 groupId, ProgressCallback onProgress);
    // Moving a group into itself changes nothing.
    QCoro::Task<void> moveFirmsToGroup(qint64 sourceGroupId, qint64 targetGroupId, ProgressCallback onProgress);

    QCoro::Task<QStringList> getAllFirmEmails();

    // Never fails: a file that cannot be read gives a result with all counters 0 and one
    // detail naming the failure.
    QCoro::Task<RecordMap> importFirmsFromFile(QString path, std::optional<qint64> groupId);
    // The reason a file could not be read, when the result is that of such a file.
    static std::optional<QString> readFailureOf(const RecordMap &result);
    // The message for a run whose firms are in memory but could not be saved to the files,
    // when the result is that of such a run.
    static std::optional<QString> saveFailureOf(const RecordMap &result);
    // Each map holds the keys of ExcelImportData::toMap and may carry "row", the firm's row
    // in its file; without it the row is the map's position + 2. When saving the firms
    // fails, they stay in memory, count as imported, and the result ends with "saveError",
    // the save's error (the next save that succeeds writes them).
    QCoro::Task<RecordMap> importFirms(QList<RecordMap> firms, QSet<QString> knownEmails,
                                       std::optional<qint64> groupId);

private:
    QStringList storedEmails() const;
    // Stores what the staging took and saves once.
    QCoro::Task<RecordMap> storeStaged(FirmImportStaging &staging, const QSet<QString> &knownEmails);

    LocalStorageService &m_store = LocalStorageService::instance();
};

} // namespace quillora
