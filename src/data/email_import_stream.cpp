#include "data/email_import_stream.h"

#include "platform/app_error.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace quillora {

void EmailImportStream::push(RecordMap event)
{
    if (m_closed)
        return;
    m_events.push_back(std::move(event));
    wakeReader();
}

void EmailImportStream::fail(const QString &error)
{
    if (m_closed)
        return;
    m_error = error;
    close();
}

void EmailImportStream::close()
{
    m_closed = true;
    wakeReader();
}

void EmailImportStream::wakeReader()
{
    if (!m_reader || m_wakeQueued)
        return;
    m_wakeQueued = true;
    // The reader resumes from the event loop, never inside the call that delivers events: a
    // reader that runs the event loop in its turn (a modal dialog) would otherwise take the
    // later batches and the end before the rest of this one, and return into a delivering
    // request that is gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak = weak_from_this()] {
            if (const std::shared_ptr<EmailImportStream> self = weak.lock()) {
                self->m_wakeQueued = false;
                if (const std::coroutine_handle<> reader = std::exchange(self->m_reader, {}))
                    reader.resume();
            }
        },
        Qt::QueuedConnection);
}

namespace {

// Each event handed over at once nests the reader and this generator one resumption deeper
// unless the compiler turns their hand-over into a tail call, which it does not without
// optimisation or under AddressSanitizer: a long backlog would run off the stack. After this
// many the next event comes from the event loop, on a fresh stack.
constexpr int maxTakenInARow = 64;

} // namespace

bool EmailImportStream::NextEvent::await_ready() noexcept
{
    if (m_stream.m_events.empty() && !m_stream.m_closed) {
        m_stream.m_takenInARow = 0;
        return false;
    }
    if (++m_stream.m_takenInARow < maxTakenInARow)
        return true;
    m_stream.m_takenInARow = 0;
    return false;
}

void EmailImportStream::NextEvent::await_suspend(std::coroutine_handle<> reader) noexcept
{
    m_stream.m_reader = reader;
    if (!m_stream.m_events.empty() || m_stream.m_closed)
        m_stream.wakeReader();
}

std::optional<RecordMap> EmailImportStream::NextEvent::await_resume()
{
    if (!m_stream.m_events.empty()) {
        RecordMap event = std::move(m_stream.m_events.front());
        m_stream.m_events.pop_front();
        return event;
    }
    if (m_stream.m_error)
        throw AppError(*std::exchange(m_stream.m_error, std::nullopt));
    return std::nullopt;
}

QCoro::AsyncGenerator<RecordMap> EmailImportStream::read(std::shared_ptr<EmailImportStream> stream)
{
    // A reader that drops the generator while it waits must not be woken afterwards.
    struct ForgetReader {
        EmailImportStream *stream;
        ~ForgetReader() { stream->m_reader = {}; }
    } forget{stream.get()};
    while (std::optional<RecordMap> event = co_await NextEvent(*stream))
        co_yield *event;
}

} // namespace quillora
