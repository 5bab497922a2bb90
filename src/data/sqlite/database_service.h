#pragma once

#include "models/record_map.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "data/sqlite/sql_connection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <coroutine>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

namespace quillora {

class DatabaseWorker;

// The address database ("quillora.db" in "Quillora" under the Documents folder), shared by
// the whole process. A handle holds nothing: every DatabaseService() reaches the same
// database, opened on first use. One worker thread owns the connection and runs requests
// one at a time in the order they were made; each request is a task awaited on the
// application's main thread and completed there. A job runs on the worker thread, so it
// takes and returns values only and must not touch the caller's objects.
class DatabaseService {
public:
    // Sends values from a running job to the awaiting side, in order, on the main thread.
    class Progress {
    public:
        explicit Progress(quint64 request) : m_request(request) {}
        void send(Value value) const;

    private:
        quint64 m_request;
    };

    template <typename Result>
    using Job = std::function<Result(SqlConnection &)>;
    template <typename Result>
    using ProgressJob = std::function<Result(SqlConnection &, const Progress &)>;

    DatabaseService() = default;

    // Completes once the database is open; the uses that arrive while it opens wait for
    // that same opening and fail with its error.
    QCoro::Task<void> database() const;

    // Inside a coroutine, build the job as a named local (or the task in its own statement)
    // rather than as a lambda within the co_await expression: g++ 12 destroys that lambda's
    // captures twice.
    template <typename Result>
    QCoro::Task<Result> run(Job<Result> job) const
    {
        return runWithProgress<Result>(
            [job = std::move(job)](SqlConnection &connection, const Progress &) { return job(connection); }, {});
    }

    // The whole job is one transaction and one request: no other statement runs inside it,
    // and a failure rolls all of it back.
    template <typename Result>
    QCoro::Task<Result> transaction(Job<Result> job) const
    {
        return run<Result>([job = std::move(job)](SqlConnection &connection) {
            return connection.transaction([&] { return job(connection); });
        });
    }

    template <typename Result>
    QCoro::Task<Result> runWithProgress(ProgressJob<Result> job, std::function<void(const Value &)> onProgress) const
    {
        if constexpr (std::is_void_v<Result>) {
            return awaitVoid(
                [job = std::move(job)](DatabaseWorker &worker, const Progress &progress) {
                    job(connectionOf(worker), progress);
                    return std::monostate();
                },
                std::move(onProgress), true);
        } else {
            return awaitRequest<Result>(
                [job = std::move(job)](DatabaseWorker &worker, const Progress &progress) {
                    return job(connectionOf(worker), progress);
                },
                std::move(onProgress), true);
        }
    }

    QCoro::Task<QList<RecordMap>> query(const QString &sql, const ValueList &params = {}) const;
    // Completes with the number of rows changed.
    QCoro::Task<qint64> execute(const QString &sql, const ValueList &params = {}) const;

    // Documents/Quillora/quillora.db.
    static QString defaultPath();
    // The file the next opening uses; an empty path means the default.
    static void setPathForTesting(const QString &path);
    // Closes the connection after the requests already made; the next use opens it again.
    static QCoro::Task<void> close();
    // Runs what is queued, closes the connection and ends the worker thread. Called when
    // the application quits.
    static void shutdown();

private:
    class PendingBase {
    public:
        virtual ~PendingBase() = default;
        virtual void progress(const Value &value) = 0;
    };

    template <typename T>
    class Request final : public PendingBase {
    public:
        using Work = std::function<T(DatabaseWorker &, const Progress &)>;

        Request(Work work, std::function<void(const Value &)> onProgress, bool needsDatabase)
            : m_work(std::move(work)), m_onProgress(std::move(onProgress)), m_needsDatabase(needsDatabase)
        {
        }

        bool await_ready() const noexcept { return false; }

        void await_suspend(std::coroutine_handle<> awaiting)
        {
            m_awaiting = awaiting;
            const quint64 id = registerPending(this);
            // Only the id and values cross to the worker and back; the request itself is
            // looked up again on this thread when the answer arrives.
            postToWorker(
                [id, work = std::move(m_work)](DatabaseWorker &worker) {
                    std::optional<T> result;
                    QString error;
                    try {
                        result.emplace(work(worker, Progress(id)));
                    } catch (const std::exception &failure) {
                        error = errorText(failure);
                    } catch (...) {
                        error = QStringLiteral("Ошибка базы данных");
                    }
                    postToMain([id, result = std::move(result), error = std::move(error)]() mutable {
                        if (auto *request = static_cast<Request *>(takePending(id)))
                            request->finish(std::move(result), std::move(error));
                    });
                },
                m_needsDatabase);
        }

        T await_resume()
        {
            if (!m_result)
                throw AppError(m_error);
            return std::move(*m_result);
        }

        void progress(const Value &value) override
        {
            if (m_onProgress)
                m_onProgress(value);
        }

    private:
        void finish(std::optional<T> result, QString error)
        {
            m_result = std::move(result);
            m_error = std::move(error);
            m_awaiting.resume();
        }

        Work m_work;
        std::function<void(const Value &)> m_onProgress;
        bool m_needsDatabase;
        std::coroutine_handle<> m_awaiting;
        std::optional<T> m_result;
        QString m_error;
    };

    // The only coroutines here, taking everything by value: g++ 12 destroys the captures of
    // a lambda built inside a co_await expression twice, so the jobs are wrapped in plain
    // functions and awaited from named locals.
    template <typename T>
    static QCoro::Task<T> awaitRequest(typename Request<T>::Work work, std::function<void(const Value &)> onProgress,
                                       bool needsDatabase)
    {
        Request<T> request(std::move(work), std::move(onProgress), needsDatabase);
        co_return co_await request;
    }
    static QCoro::Task<void> awaitVoid(Request<std::monostate>::Work work, std::function<void(const Value &)> onProgress,
                                       bool needsDatabase);

    static SqlConnection &connectionOf(DatabaseWorker &worker);
    static quint64 registerPending(PendingBase *request);
    static PendingBase *takePending(quint64 id);
    static PendingBase *findPending(quint64 id);
    static void postToWorker(std::function<void(DatabaseWorker &)> task, bool needsDatabase);
    static void postToMain(std::function<void()> task);
    static void queueOpening();
};

} // namespace quillora
