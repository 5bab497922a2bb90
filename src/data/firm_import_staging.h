#pragma once

#include "data/store/local_storage_service.h"
#include "models/excel_import_data.h"
#include "models/firm.h"
#include "models/record_map.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace quillora {

// One import's rows on their way into the store. Each row is taken as it comes, while the
// rest of the file may still be read: it is judged against the rows before it and its firm is
// built. Only then, in one step without a pause, are the addresses already stored applied and
// the firms handed to the store, so that a read failing midway stores nothing and the stored
// addresses are those of the moment of storing. The outcome is the one of judging each row in
// turn against the stored addresses and the addresses imported before it: a stored address is
// never imported, so each row whose address is stored is skipped as such, and of the rest only
// the first row of each address is imported.
class FirmImportStaging {
public:
    // A long job on the window's thread hands the event loop a turn this often, so the
    // window keeps redrawing.
    static constexpr qint64 kYieldEveryMs = 50;

    // What one import may add to the store, in bytes of the firms file as the store writes
    // it: what the store then loads and writes at every start and save, in about two and a
    // half times as much memory. Far above a real export (500,000 firms with 500-character
    // descriptions take 0.6 GB, a million short rows 0.5 GB), and a bound on what a file that
    // repeats one long text in every row can leave behind.
    static constexpr qint64 kMaxStoredBytes = qint64(1) << 30;

    explicit FirmImportStaging(std::optional<qint64> groupId, qint64 maxStoredBytes = kMaxStoredBytes);

    // What the firm adds to the firms file, as the store writes it.
    static qint64 storedBytes(const Firm &firm);

    // The number of rows taken.
    qsizetype size() const { return qsizetype(m_rows.size()); }
    // row is the row's number in its file. Throws AppError once the new firms pass the
    // bound: the import is then refused before anything is stored.
    void take(qint64 row, ExcelImportData &&data);

    // Stores the new firms whose addresses are not among the known ones, in memory only, and
    // prints the line of every row; gives the import's counters and skipped rows. The rows
    // taken are used up.
    QCoro::Task<RecordMap> store(LocalStorageService &store, const QSet<QString> &known);

    // The console lines of storing one firm.
    static void printInsert(const Firm &firm);

private:
    enum class Kind : quint8 { NoEmail, RepeatedInFile, Known, New };
    struct Row {
        qint64 row = 0;
        Kind kind = Kind::NoEmail;
        // A new firm's place among the firms taken, and once stored among those stored.
        qsizetype firm = -1;
        // For a skipped row: its display name and address.
        QString name;
        QString email;
    };

    Firm firmOf(ExcelImportData &&data);
    // The local time as the clock lays it out.
    QString now();
    // The rows' lines in row order, once their firms are stored from position first on.
    QCoro::Task<void> printRows(LocalStorageService &store, qsizetype first) const;

    std::optional<qint64> m_groupId;
    qint64 m_maxStoredBytes;
    qint64 m_storedBytes = 0;
    std::vector<Row> m_rows;
    // Built in the store's own chunks: handed over as they are, never a second array of
    // 100k firms beside them.
    FirmList m_firms;
    // Every address of the rows taken so far.
    QSet<QString> m_seen;
    // The clock's text of the current second, for the firms' stamps.
    qint64 m_stampSecond = 0;
    QString m_stampPrefix;
};

} // namespace quillora
