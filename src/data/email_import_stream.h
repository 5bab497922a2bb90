#pragma once

#include "models/record_map.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QString>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace quillora {

// The events of one address import, held on the main thread until the reader takes them:
// the import pushes, the reader drains through read() at its own pace. An error ends the
// stream after the events sent before it. Made with std::make_shared.
class EmailImportStream : public std::enable_shared_from_this<EmailImportStream> {
public:
    void push(RecordMap event);
    void fail(const QString &error);
    void close();

    // The reader's side: every event in order; the error, when there was one, is thrown
    // from the step that reaches it, and the stream ends there.
    static QCoro::AsyncGenerator<RecordMap> read(std::shared_ptr<EmailImportStream> stream);

private:
    class NextEvent {
    public:
        explicit NextEvent(EmailImportStream &stream) : m_stream(stream) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> reader) noexcept;
        std::optional<RecordMap> await_resume();

    private:
        EmailImportStream &m_stream;
    };

    void wakeReader();

    std::deque<RecordMap> m_events;
    std::optional<QString> m_error;
    bool m_closed = false;
    std::coroutine_handle<> m_reader;
    bool m_wakeQueued = false;
    // Events the reader took in a row without a turn of the event loop.
    int m_takenInARow = 0;
};

} // namespace quillora
