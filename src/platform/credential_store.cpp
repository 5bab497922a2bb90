#include "platform/credential_store.h"

#include "platform/app_error.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

#ifdef QUILLORA_SECRET_SERVICE
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

#include <coroutine>
#include <functional>
#include <memory>

namespace quillora {
namespace {

std::chrono::milliseconds g_timeout{10000};

enum class Outcome { Done, NotFound };

// Awaits a job's finished signal or the time-out, whichever comes first. The job is started
// only once both are connected, since a backend may finish it inside start().
class FinishedOrTimeout {
public:
    FinishedOrTimeout(QKeychain::Job *job, std::chrono::milliseconds timeout) : m_job(job), m_timeout(timeout) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state = std::make_shared<State>();
        m_state->waiter = waiter;
        m_state->timer = new QTimer();
        m_state->timer->setSingleShot(true);
        m_state->timer->setTimerType(Qt::PreciseTimer);
        const std::shared_ptr<State> state = m_state;
        QObject::connect(m_job, &QKeychain::Job::finished, state->timer, [state] { settle(state, true); });
        QObject::connect(state->timer, &QTimer::timeout, state->timer, [state] { settle(state, false); });
        state->timer->start(m_timeout);
        m_job->start();
    }
    bool await_resume() const noexcept { return m_state->finished; }

private:
    struct State {
        std::coroutine_handle<> waiter;
        QTimer *timer = nullptr;
        bool settled = false;
        bool finished = false;
    };
    static void settle(const std::shared_ptr<State> &state, bool finished)
    {
        if (state->settled)
            return;
        state->settled = true;
        state->finished = finished;
        state->timer->stop();
        state->timer->deleteLater();
        state->waiter.resume();
    }

    QKeychain::Job *m_job;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

// Runs one job to its end or to the time-out.
QCoro::Task<Outcome> runJob(QKeychain::Job *job, QString action, QString name,
                            std::function<void(QKeychain::Job *)> onDone = {})
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(name);
    const bool finished = co_await FinishedOrTimeout(job, g_timeout);
    if (!finished) {
        // Still running somewhere: let it clean up after itself whenever it ends.
        job->setAutoDelete(true);
        // A locked collection may also wait for an unlock prompt that nobody answers.
        if (co_await CredentialStore::isLocked())
            throw AppError(CredentialStore::lockedMessage());
        throw AppError(QStringLiteral("Credential storage did not answer within %1 s while trying to %2 \"%3\"")
                           .arg(double(g_timeout.count()) / 1000.0)
                           .arg(action, name));
    }
    job->deleteLater();
    const QKeychain::Error error = job->error();
    const QString errorString = job->errorString();
    if (error == QKeychain::NoError) {
        if (onDone)
            onDone(job);
        co_return Outcome::Done;
    }
    // A locked collection answers a read as if the entry were missing and refuses a write
    // with a text of its own: ask, so that neither reads as an empty secret.
    if (co_await CredentialStore::isLocked())
        throw AppError(CredentialStore::lockedMessage());
    if (error == QKeychain::EntryNotFound)
        co_return Outcome::NotFound;
    throw AppError(QStringLiteral("Credential storage failed to %1 \"%2\": %3").arg(action, name, errorString));
}

} // namespace

QCoro::Task<void> CredentialStore::writeSecret(QString name, QString secret)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setTextData(secret);
    co_await runJob(job, QStringLiteral("store"), name);
}

QCoro::Task<std::optional<QString>> CredentialStore::readSecret(QString name)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    QString secret;
    const Outcome outcome = co_await runJob(job, QStringLiteral("read"), name, [&](QKeychain::Job *done) {
        secret = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
    });
    if (outcome == Outcome::NotFound)
        co_return std::nullopt;
    co_return secret;
}

QCoro::Task<void> CredentialStore::removeSecret(QString name)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName());
    co_await runJob(job, QStringLiteral("remove"), name);
}

QCoro::Task<bool> CredentialStore::isLocked()
{
#ifdef QUILLORA_SECRET_SERVICE
    // QtKeychain keeps its entries in the default collection.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ask, int(g_timeout.count())));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusVariant> reply = watcher;
    // No service or no default collection: nothing is locked, the caller's own error stands.
    co_return reply.isValid() && reply.value().variant().toBool();
#else
    co_return false;
#endif
}

QString CredentialStore::lockedMessage()
{
    return QStringLiteral("Хранилище паролей заблокировано: сохранённые ключи и пароли сейчас недоступны, "
                          "и ничего не изменено. Разблокируйте связку ключей (например, в приложении "
                          "«Пароли и ключи» или войдя в систему заново) и повторите действие.");
}

std::chrono::milliseconds CredentialStore::timeout() { return g_timeout; }
void CredentialStore::setTimeout(std::chrono::milliseconds timeout) { g_timeout = timeout; }
QString CredentialStore::serviceName() { return QStringLiteral("Quillora"); }

} // namespace quillora
