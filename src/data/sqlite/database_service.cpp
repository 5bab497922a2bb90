/*
 * Runs the process's single database worker. The first request starts a thread and worker, hooks
 * shutdown to quitting, and queues the opening ahead of itself. Each request registers under a
 * numeric id in a main-thread table and posts its work to the worker by queued call. When the
 * worker posts a result or progress back, the request is looked up by that id, so a request gone
 * from the table gets no answer. close() and shutdown() clear the opening flag, so the next use
 * opens again.
 */
#include "data/sqlite/database_service.h"

#include "platform/console.h"
#include "platform/folders.h"
#include "data/sqlite/database_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QThread>

#include <unordered_map>

namespace quillora {
namespace {

// The process-wide slot. Touched on the main thread only; the worker reaches the main
// thread through queued calls.
struct State {
    QThread *thread = nullptr;
    DatabaseWorker *worker = nullptr;
    // Set once an opening is queued; requests that need the database queue a new opening only
    // while it is false.
    bool openingQueued = false;
    // Numbers the openings, so a failed one clears openingQueued only if no later opening has been
    // queued since.
    quint64 opening = 0;
    bool stopHooked = false;
    QString pathForTesting;
    // Ids start at 1 and only grow, so no id repeats within the process.
    quint64 nextRequest = 1;
    // Requests by id, stored untyped; each points at the request object held by its awaiting
    // coroutine.
    std::unordered_map<quint64, void *> pending;
};

State &state()
{
    // Never destroyed: a running thread must not be torn down by a static destructor;
    // shutdown() ends it before the application object goes.
    static State *slot = new State;
    return *slot;
}

QCoreApplication *application()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Refuses to start a thread when there is no application to post answers to.
    if (!app)
        throw AppError(QStringLiteral("База данных недоступна: приложение не запущено"));
    return app;
}

void stopOnQuit() { DatabaseService::shutdown(); }

void startWorker()
{
    State &s = state();
    QCoreApplication *app = application();
    s.thread = new QThread;
    s.thread->setObjectName(QStringLiteral("QuilloraDatabase"));
    s.worker = new DatabaseWorker;
    s.worker->moveToThread(s.thread);
    QObject::connect(s.thread, &QThread::finished, s.worker, &QObject::deleteLater);
    s.thread->start();
    // Hooked once per process: aboutToQuit and the post routine both call shutdown(), and the
    // second call returns at once because the thread is gone.
    if (!s.stopHooked) {
        s.stopHooked = true;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &stopOnQuit);
        qAddPostRoutine(&stopOnQuit);
    }
}

} // namespace

void DatabaseService::Progress::send(Value value) const
{
    const quint64 id = m_request;
    // The value crosses as a copy; if the request has already finished and left the table, the
    // value is dropped.
    postToMain([id, value = std::move(value)] {
        if (auto *request = findPending(id))
            request->progress(value);
    });
}

QCoro::Task<void> DatabaseService::database() const
{
    // An empty job that still needs the database, so it completes only once the queued opening has
    // run.
    return run<void>([](SqlConnection &) {});
}

QCoro::Task<QList<RecordMap>> DatabaseService::query(const QString &sql, const ValueList &params) const
{
    return run<QList<RecordMap>>([sql, params](SqlConnection &connection) { return connection.query(sql, params); });
}

QCoro::Task<qint64> DatabaseService::execute(const QString &sql, const ValueList &params) const
{
    return run<qint64>([sql, params](SqlConnection &connection) { return connection.execute(sql, params); });
}

QCoro::Task<void> DatabaseService::awaitVoid(Request<std::monostate>::Work work,
                                             std::function<void(const Value &)> onProgress, bool needsDatabase)
{
    Request<std::monostate> request(std::move(work), std::move(onProgress), needsDatabase);
    co_await request;
}

QString DatabaseService::defaultPath()
{
    return Folders::documentsPath() + QStringLiteral("/Quillora/quillora.db");
}

void DatabaseService::setPathForTesting(const QString &path) { state().pathForTesting = path; }

QCoro::Task<void> DatabaseService::close()
{
    if (!state().thread)
        return []() -> QCoro::Task<void> { co_return; }();
    // The next use queues a fresh opening behind this close.
    state().openingQueued = false;
    // needsDatabase is false, so closing never queues an opening of its own.
    return awaitVoid(
        [](DatabaseWorker &worker, const Progress &) {
            worker.close();
            return std::monostate();
        },
        {}, false);
}

void DatabaseService::shutdown()
{
    State &s = state();
    if (!s.thread)
        return;
    QMetaObject::invokeMethod(
        s.worker,
        [worker = s.worker] {
            worker->close();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Blocks the main thread until the worker has run everything queued before this call, closed
    // the connection and quit.
    s.thread->wait();
    delete s.thread;
    s.thread = nullptr;
    s.worker = nullptr;
    s.openingQueued = false;
    // Requests that were still waiting can never be answered now.
    s.pending.clear();
}

SqlConnection &DatabaseService::connectionOf(DatabaseWorker &worker) { return worker.connection(); }

quint64 DatabaseService::registerPending(PendingBase *request)
{
    State &s = state();
    const quint64 id = s.nextRequest++;
    // A plain pointer to the suspended request; the table does not own it.
    s.pending.emplace(id, request);
    return id;
}

DatabaseService::PendingBase *DatabaseService::takePending(quint64 id)
{
    State &s = state();
    const auto found = s.pending.find(id);
    if (found == s.pending.end())
        return nullptr;
    auto *request = static_cast<PendingBase *>(found->second);
    // Removing the entry means a request finishes at most once, and progress posted later finds
    // nothing.
    s.pending.erase(found);
    return request;
}

DatabaseService::PendingBase *DatabaseService::findPending(quint64 id)
{
    State &s = state();
    const auto found = s.pending.find(id);
    return found == s.pending.end() ? nullptr : static_cast<PendingBase *>(found->second);
}

void DatabaseService::postToWorker(std::function<void(DatabaseWorker &)> task, bool needsDatabase)
{
    State &s = state();
    Q_ASSERT(QThread::currentThread() == application()->thread());
    if (!s.thread)
        startWorker();
    // The opening is queued before the task, so the worker's queue runs it first.
    if (needsDatabase && !s.openingQueued)
        queueOpening();
    QMetaObject::invokeMethod(
        s.worker, [worker = s.worker, task = std::move(task)] { task(*worker); }, Qt::QueuedConnection);
}

void DatabaseService::postToMain(std::function<void()> task)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void DatabaseService::queueOpening()
{
    State &s = state();
    s.openingQueued = true;
    // Captured by the worker's call, so its failure report can tell whether a newer opening has
    // been queued since.
    const quint64 opening = ++s.opening;
    const QString path = s.pathForTesting.isEmpty() ? defaultPath() : s.pathForTesting;
    Console::print(QStringLiteral("Используем путь к базе данных: ") + QDir::toNativeSeparators(path));
    QMetaObject::invokeMethod(
        s.worker,
        [worker = s.worker, path, opening] {
            QStringList log;
            QString error;
            try {
                worker->open(path, log);
            } catch (const std::exception &failure) {
                error = errorText(failure);
            }
            postToMain([log, error, opening] {
                for (const QString &line : log)
                    Console::print(line);
                if (!error.isEmpty()) {
                    Console::print(QStringLiteral("[DatabaseService] ") + error);
                    // The requests queued behind this opening fail with its error; the
                    // next one tries again.
                    if (state().opening == opening)
                        state().openingQueued = false;
                }
            });
        },
        Qt::QueuedConnection);
}

} // namespace quillora
