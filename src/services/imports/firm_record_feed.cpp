/*
 * Moves records from the reading thread to the import in batches. add() fills a private batch
 * without locking and queues it once full, finish() queues the rest and marks the end, and next()
 * takes batches or waits on a fresh promise that wake() completes.
 */
#include "services/imports/firm_record_feed.h"

#include <QCoro/QCoroFuture>

#include <utility>

namespace quillora {

void FirmRecordFeed::add(ExcelImportData &&record, int row)
{
    if (m_cancelled.load(std::memory_order_relaxed))
        throw Cancelled();
    if (m_filling.records.isEmpty()) {
        m_filling.records.reserve(kBatchSize);
        m_filling.rows.reserve(kBatchSize);
    }
    m_filling.records.append(std::move(record));
    m_filling.rows.append(row);
    // Only a full batch takes the lock. For example, 2500 records give two batches from add() and
    // a third of 452 from finish().
    if (m_filling.records.size() < kBatchSize)
        return;
    const std::lock_guard lock(m_mutex);
    m_ready.push_back(std::exchange(m_filling, Batch()));
    wake();
}

void FirmRecordFeed::finish(std::exception_ptr failure)
{
    const std::lock_guard lock(m_mutex);
    if (!m_filling.records.isEmpty())
        m_ready.push_back(std::exchange(m_filling, Batch()));
    m_failure = std::move(failure);
    m_finished = true;
    wake();
}

void FirmRecordFeed::wake()
{
    // The promise is shared state: finishing it from this thread only queues the import's
    // wake-up on the import's thread, and nothing happens if the import has gone.
    if (m_waiter) {
        m_waiter->finish();
        m_waiter.reset();
    }
}

QCoro::Task<std::optional<FirmRecordFeed::Batch>> FirmRecordFeed::next()
{
    for (;;) {
        QFuture<void> arrival;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_ready.empty()) {
                Batch batch = std::move(m_ready.front());
                m_ready.pop_front();
                co_return batch;
            }
            if (m_finished)
                co_return std::nullopt;
            // The promise is made under the lock, so a batch queued right after this check still
            // finds m_waiter and completes it.
            m_waiter = std::make_shared<QPromise<void>>();
            m_waiter->start();
            arrival = m_waiter->future();
        }
        co_await arrival;
    }
}

std::exception_ptr FirmRecordFeed::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void FirmRecordFeed::cancel()
{
    m_cancelled.store(true, std::memory_order_relaxed);
    const std::lock_guard lock(m_mutex);
    // Batches already queued are dropped. m_filling is left to the reader, the only thread that
    // touches it.
    m_ready.clear();
}

} // namespace quillora
