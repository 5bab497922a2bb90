#include "services/imports/firm_record_feed.h"

#include "platform/delay.h"

#include <utility>

namespace quillora {

using namespace std::chrono_literals;

void FirmRecordFeed::add(ExcelImportData &&record, int row)
{
    if (m_filling.records.isEmpty()) {
        m_filling.records.reserve(kBatchSize);
        m_filling.rows.reserve(kBatchSize);
    }
    m_filling.records.append(std::move(record));
    m_filling.rows.append(row);
    if (m_filling.records.size() < kBatchSize)
        return;
    const std::lock_guard lock(m_mutex);
    m_ready.push_back(std::exchange(m_filling, Batch()));
}

void FirmRecordFeed::finish(std::exception_ptr failure)
{
    const std::lock_guard lock(m_mutex);
    if (!m_filling.records.isEmpty())
        m_ready.push_back(std::exchange(m_filling, Batch()));
    m_failure = std::move(failure);
    m_finished = true;
}

QCoro::Task<std::optional<FirmRecordFeed::Batch>> FirmRecordFeed::next()
{
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_ready.empty()) {
                Batch batch = std::move(m_ready.front());
                m_ready.pop_front();
                co_return batch;
            }
            if (m_finished)
                co_return std::nullopt;
        }
        // Looked at again after a short pause instead of being woken: the reader would have to
        // reach an object of this thread that the import may have let go of meanwhile. A
        // millisecond is nothing beside a read that takes a batch.
        co_await Delay::wait(1ms);
    }
}

std::exception_ptr FirmRecordFeed::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

} // namespace quillora
