#include "platform/console.h"

#include <QLoggingCategory>
#include <QStringEncoder>
#include <qlogging.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quillora {

namespace {

// Queued lines go out in a few large writes per wake; the thread wakes when this much is
// queued, or after the pause below, whichever comes first.
constexpr qsizetype kWakeAtChars = 64 * 1024;
constexpr auto kWritePause = std::chrono::milliseconds(20);
// A producer far ahead of the stream waits for it: the queue never holds more than about this
// many characters, so a job printing a line per row keeps its memory to its own.
constexpr qsizetype kMaxQueuedChars = 512 * 1024;
// What one write hands the stream at most.
constexpr qsizetype kWriteBytes = 256 * 1024;

class BufferedWriter {
public:
    BufferedWriter() : m_thread([this] { run(); }) {}
    ~BufferedWriter()
    {
        // Messages from what is torn down after this go out unbuffered.
        qInstallMessageHandler(nullptr);
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void add(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // As Qt's default handler lays a message out: its category, when it has one of its own.
        const bool category = context.category && std::strcmp(context.category, "default") != 0;
        const QString prefix = category ? QString::fromUtf8(context.category) + u": " : QString();
        const qsizetype chars = prefix.size() + message.size() + 1;
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [this] { return qsizetype(m_queue.size()) < kMaxQueuedChars; });
        // The characters are copied into the queue, so the caller's line is freed by the
        // caller's own thread and its memory serves the next line, instead of travelling to
        // the writing thread to be freed there.
        m_queue.append(reinterpret_cast<const char16_t *>(prefix.constData()), size_t(prefix.size()));
        m_queue.append(reinterpret_cast<const char16_t *>(message.constData()), size_t(message.size()));
        m_queue.push_back(u'\n');
        ++m_queuedLines;
        if (type == QtFatalMsg) {
            // The process ends when the handler returns: write everything out now.
            writeOut(m_queue);
            m_queue.clear();
            return;
        }
        // The thread sleeps while nothing is queued, and otherwise writes at its pace.
        const bool wake = qsizetype(m_queue.size()) == chars || qsizetype(m_queue.size()) >= kWakeAtChars
                          || type != QtInfoMsg;
        lock.unlock();
        if (wake)
            m_wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const quint64 target = m_queued + m_queuedLines;
        m_flushWanted = true;
        m_wake.notify_one();
        m_drained.wait(lock, [&] { return m_written >= target; });
    }

private:
    void run()
    {
        // The queue and this batch trade places, each keeping its capacity.
        std::u16string batch;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // A few lines are gathered into one write, unless someone waits for them.
            m_wake.wait_for(lock, kWritePause, [this] {
                return m_stopping || m_flushWanted || qsizetype(m_queue.size()) >= kWakeAtChars;
            });
            m_flushWanted = false;
            batch.swap(m_queue);
            m_queue.clear();
            const quint64 lines = std::exchange(m_queuedLines, 0);
            m_queued += lines;
            // Producers go on filling the next batch while this one is written.
            m_drained.notify_all();
            const bool stopping = m_stopping;
            lock.unlock();
            writeOut(batch);
            lock.lock();
            m_written += lines;
            m_drained.notify_all();
            if (stopping && m_queue.empty())
                return;
        }
    }

    // Called with text, whole lines each ending in a line break, that no other thread can see
    // any more.
    static void writeOut(const std::u16string &text)
    {
        if (text.empty())
            return;
        const QStringView all(text.data(), qsizetype(text.size()));
#ifdef Q_OS_WIN
        // A window application has no console; the debugger's output is where Qt writes then.
        if (!GetConsoleWindow()) {
            const QString copy = all.toString();
            OutputDebugStringW(reinterpret_cast<const wchar_t *>(copy.utf16()));
            return;
        }
#endif
        thread_local QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        thread_local QByteArray buffer;
        // Cut at line breaks, so that no character is split between two writes.
        qsizetype start = 0;
        while (start < all.size()) {
            qsizetype end = std::min(all.size(), start + kWriteBytes / 4);
            if (end < all.size()) {
                const qsizetype cut = all.lastIndexOf(u'\n', end - 1);
                end = cut >= start ? cut + 1 : all.indexOf(u'\n', end) + 1;
                if (end <= 0)
                    end = all.size();
            }
            const QStringView piece = all.sliced(start, end - start);
            const qsizetype worst = encoder.requiredSpace(piece.size());
            if (worst > buffer.size())
                buffer.resize(std::max(worst, kWriteBytes));
            const char *stop = encoder.appendToBuffer(buffer.data(), piece);
            std::fwrite(buffer.constData(), 1, size_t(stop - buffer.constData()), stderr);
            start = end;
        }
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::u16string m_queue; // whole lines, each with its line break
    quint64 m_queuedLines = 0;
    quint64 m_queued = 0;  // lines taken from the queue by the writing thread
    quint64 m_written = 0; // of those, the lines written out
    bool m_stopping = false;
    bool m_flushWanted = false;
    std::thread m_thread;
};

BufferedWriter *g_writer = nullptr;

void bufferedHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_writer->add(type, context, message);
}

} // namespace

// The line goes to the message handler as qInfo() would send it, but without building a
// QDebug stream for it: an import writes a line per row, and the stream cost about six times
// the line itself.
bool Console::enabled() { return QLoggingCategory::defaultCategory()->isInfoEnabled(); }

void Console::print(const QString &line)
{
    if (enabled())
        qt_message_output(QtInfoMsg, QMessageLogContext(nullptr, 0, nullptr, "default"), line);
}

void Console::installBufferedWriter()
{
    if (g_writer)
        return;
    // Lives until the process ends; its destructor writes out what is still queued.
    static BufferedWriter writer;
    g_writer = &writer;
    qInstallMessageHandler(bufferedHandler);
}

void Console::flush()
{
    if (g_writer)
        g_writer->flush();
}

} // namespace quillora
