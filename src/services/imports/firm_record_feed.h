#pragma once

#include "models/excel_import_data.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPromise>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace quillora {

// Hands the records of a firm list read on a worker over to the import on the event loop
// while the read goes on, so that the import works on the first rows while the rest are read.
// Shared by both sides (held in a shared_ptr), so neither outlives what it touches. The import
// waits for a batch without looking again and again: the reader wakes it through a promise of
// the feed's own, never through an object of the import's thread, which may be gone by then.
class FirmRecordFeed {
public:
    struct Batch {
        QList<ExcelImportData> records;
        // The file's row (or line) number of each record, counted from 1.
        QList<int> rows;
    };

    // What add() throws once the import has stopped taking records: the read ends there.
    class Cancelled : public std::exception {
    public:
        const char *what() const noexcept override { return "the import stopped taking records"; }
    };

    // Records are handed over this many at a time: few enough for the import to keep pace,
    // enough that the hand-over costs nothing beside the read.
    static constexpr qsizetype kBatchSize = 1024;

    // The reader's side, on its own thread. Throws Cancelled once the import has stopped.
    void add(ExcelImportData &&record, int row);
    // The read has ended, with its failure if it failed; the records not yet handed over go
    // with it.
    void finish(std::exception_ptr failure);

    // The import's side, on the event loop: the next batch, waited for on the event loop; none
    // once the read has ended and every batch has been taken.
    QCoro::Task<std::optional<Batch>> next();
    // How the read ended, once next() gave none: null when it succeeded.
    std::exception_ptr failure() const;
    // The import takes no more records: the read stops at its next record, and what it
    // already handed over is let go.
    void cancel();

private:
    // Under m_mutex: wakes the import if it waits.
    void wake();

    // Filled by the reader alone.
    Batch m_filling;
    std::atomic<bool> m_cancelled{false};

    mutable std::mutex m_mutex;
    std::deque<Batch> m_ready;
    bool m_finished = false;
    std::exception_ptr m_failure;
    // Set while the import waits; finished by the reader when there is something to take.
    std::shared_ptr<QPromise<void>> m_waiter;
};

} // namespace quillora
