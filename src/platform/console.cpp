#include "platform/console.h"

#include <QLoggingCategory>
#include <qlogging.h>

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

// Queued lines go out in one write per wake; the thread wakes when this many are queued, or
// after the pause below, whichever comes first.
constexpr size_t kWakeAtLines = 2048;
constexpr auto kWritePause = std::chrono::milliseconds(20);
// A producer far ahead of the stream waits for it: the queue never holds more than this.
constexpr size_t kMaxQueuedLines = 65536;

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
        m_drained.wait(lock, [this] { return m_queue.size() < kMaxQueuedLines; });
        m_queue.push_back(std::move(line));
        // The thread sleeps while nothing is queued, and otherwise writes at its pace.
        const bool wake = m_queue.size() == 1 || m_queue.size() == kWakeAtLines || type != QtInfoMsg;
        if (type == QtFatalMsg) {
            // The process ends when the handler returns: write everything out now.
            std::vector<QString> lines = std::exchange(m_queue, {});
            writeOut(lines);
            return;
        }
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
                            [this] { return m_stopping || m_flushWanted || m_queue.size() >= kWakeAtLines; });
            m_flushWanted = false;
            std::vector<QString> lines = std::exchange(m_queue, {});
            m_queued += lines.size();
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
        QString text;
        qsizetype size = 0;
        for (const QString &line : lines)
            size += line.size() + 1;
        text.reserve(size);
        for (const QString &line : lines) {
            text += line;
            text += u'\n';
        }
#ifdef Q_OS_WIN
        // A window application has no console; the debugger's output is where Qt writes then.
        if (!GetConsoleWindow()) {
            OutputDebugStringW(reinterpret_cast<const wchar_t *>(text.utf16()));
            return;
        }
#endif
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::vector<QString> m_queue;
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
