#pragma once

#include "models/excel_import_data.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace quillora {

// Hands the records of a firm list read on a worker over to the import on the event loop
// while the read goes on, so that the import works on the first rows while the rest are read.
// Shared by both sides (held in a shared_ptr), so neither outlives what it touches.
class FirmRecordFeed {
public:
    struct Batch {
        QList<ExcelImportData> records;
        // The file's row (or line) number of each record, counted from 1.
        QList<int> rows;
    };

    // Records are handed over this many at a time: few enough for the import to keep pace,
    // enough that the hand-over costs nothing beside the read.
    static constexpr qsizetype kBatchSize = 1024;

    // The reader's side, on its own thread.
    void add(ExcelImportData &&record, int row);
    // The read has ended, with its failure if it failed; the records not yet handed over go
    // with it.
    void finish(std::exception_ptr failure);

    // The import's side, on the event loop: the next batch, waited for on the event loop; none
    // once the read has ended and every batch has been taken.
    QCoro::Task<std::optional<Batch>> next();
    // How the read ended, once next() gave none: null when it succeeded.
    std::exception_ptr failure() const;

private:
    // Filled by the reader alone.
    Batch m_filling;

    mutable std::mutex m_mutex;
    std::deque<Batch> m_ready;
    bool m_finished = false;
    std::exception_ptr m_failure;
};

} // namespace quillora
