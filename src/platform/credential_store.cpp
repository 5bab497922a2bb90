#include "platform/credential_store.h"

#include "platform/app_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <functional>

namespace quillora {
namespace {

std::chrono::milliseconds g_timeout{10000};

enum class Outcome { Done, NotFound };

// Runs one job to its end or to the time-out. The job deletes itself once finished, also
// when we have stopped waiting for it.
QCoro::Task<Outcome> runJob(QKeychain::Job *job, QString action, QString name,
                            std::function<void(QKeychain::Job *)> onDone = {})
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    auto finished = qCoro(job, &QKeychain::Job::finished, g_timeout);
    job->start();
    const auto result = co_await std::move(finished);
    if (!result) {
        throw AppError(QStringLiteral("Credential storage did not answer within %1 s while trying to %2 \"%3\"")
                           .arg(g_timeout.count() / 1000.0)
                           .arg(action, name));
    }
    // The job is still alive here: auto-deletion is queued after the finished signal.
    switch (job->error()) {
    case QKeychain::NoError:
        if (onDone)
            onDone(job);
        co_return Outcome::Done;
    case QKeychain::EntryNotFound:
        co_return Outcome::NotFound;
    default:
        throw AppError(QStringLiteral("Credential storage failed to %1 \"%2\": %3")
                           .arg(action, name, job->errorString()));
    }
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

std::chrono::milliseconds CredentialStore::timeout() { return g_timeout; }
void CredentialStore::setTimeout(std::chrono::milliseconds timeout) { g_timeout = timeout; }
QString CredentialStore::serviceName() { return QStringLiteral("Quillora"); }

} // namespace quillora
