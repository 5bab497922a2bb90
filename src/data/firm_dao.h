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

    // For work that waits (a model call) between reading a firm and storing its proposal.
    using Change = LocalStorageService::Change;
    // Which account the store holds now; a run takes it when it starts.
    quint64 accountEpoch() const { return m_store.accountEpoch(); }
    bool holdsAccount(quint64 epoch) const { return m_store.holdsAccount(epoch); }
    std::optional<Firm> storedFirm(qint64 firmId) const { return m_store.getFirmById(firmId); }
    // The firm's proposal as stored now, the empty text when it has none; none when no firm
    // has the id.
    std::optional<QString> storedProposal(qint64 firmId) const;
    // A proposal made from `expected`, stored only while that is still the firm's stored
    // proposal (an absent one counts as empty): newer work of the user is kept. Only the
    // proposal, its label and the firm's time of change are written. `createdAt` is the firm's
    // own, read with `expected`: ids are reused (the next firm takes the last id plus one), so
    // a firm that took the id of one deleted meanwhile is another firm and counts as missing.
    QCoro::Task<Change> storeGeneratedProposal(quint64 epoch, qint64 firmId, std::optional<QString> createdAt,
                                               QString expected, QString proposal, QString generatedBy);
    // The user's own text, stored over whatever is stored (the empty text too), with the label
    // when one is given; the firm's other fields stay as they are stored now.
    QCoro::Task<Change> storeOwnProposal(quint64 epoch, qint64 firmId, QString proposal,
                                         std::optional<QString> generatedBy);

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
