#include "platform/console.h"

#include <QLoggingCategory>
#include <QStringEncoder>
#include <qlogging.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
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
        QString line;
        // As Qt's default handler lays a message out: its category, when it has one of its own.
        if (context.category && std::strcmp(context.category, "default") != 0)
            line = QString::fromUtf8(context.category) + u": " + message;
        else
            line = message;
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [this] { return m_queuedChars < kMaxQueuedChars; });
        m_queuedChars += line.size() + 1;
        m_queue.push_back(std::move(line));
        if (type == QtFatalMsg) {
            // The process ends when the handler returns: write everything out now.
            std::vector<QString> lines = std::exchange(m_queue, {});
            writeOut(lines);
            return;
        }
        // The thread sleeps while nothing is queued, and otherwise writes at its pace.
        const bool wake = m_queue.size() == 1 || m_queuedChars >= kWakeAtChars || type != QtInfoMsg;
        lock.unlock();
        if (wake)
            m_wake.notify_one();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const quint64 target = m_queued + m_queue.size();
        m_flushWanted = true;
        m_wake.notify_one();
        m_drained.wait(lock, [&] { return m_written >= target; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // A few lines are gathered into one write, unless someone waits for them.
            m_wake.wait_for(lock, kWritePause,
                            [this] { return m_stopping || m_flushWanted || m_queuedChars >= kWakeAtChars; });
            m_flushWanted = false;
            std::vector<QString> lines = std::exchange(m_queue, {});
            m_queuedChars = 0;
            m_queued += lines.size();
            // Producers go on filling the next batch while this one is written.
            m_drained.notify_all();
            const bool stopping = m_stopping;
            lock.unlock();
            writeOut(lines);
            lock.lock();
            m_written += lines.size();
            m_drained.notify_all();
            if (stopping && m_queue.empty())
                return;
        }
    }

    // Called with the lines no other thread can see any more.
    static void writeOut(const std::vector<QString> &lines)
    {
        if (lines.empty())
            return;
#ifdef Q_OS_WIN
        // A window application has no console; the debugger's output is where Qt writes then.
        if (!GetConsoleWindow()) {
            for (const QString &line : lines) {
                const QString text = line + u'\n';
                OutputDebugStringW(reinterpret_cast<const wchar_t *>(text.utf16()));
            }
            return;
        }
#endif
        thread_local QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        thread_local QByteArray buffer;
        qsizetype used = 0;
        const auto send = [&] {
            std::fwrite(buffer.constData(), 1, size_t(used), stderr);
            used = 0;
        };
        for (const QString &line : lines) {
            const qsizetype worst = encoder.requiredSpace(line.size()) + 1;
            if (used + worst > buffer.size()) {
                if (used > 0)
                    send();
                if (worst > buffer.size())
                    buffer.resize(std::max(worst, kWriteBytes));
            }
            char *end = encoder.appendToBuffer(buffer.data() + used, line);
            *end++ = '\n';
            used = end - buffer.constData();
        }
        if (used > 0)
            send();
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::vector<QString> m_queue;
    qsizetype m_queuedChars = 0;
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
