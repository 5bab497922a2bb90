#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

// Small helpers shared by the tests.
namespace TestSupport {

// Built with AddressSanitizer (scripts/sanitize): its shadow memory and quarantine make a
// bound on the resident size meaningless, so such checks stand aside.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The processor time the calling thread has used, for bounds that load does not stretch.
std::chrono::nanoseconds threadCpuTime();

// The test's own temporary root (set up by run-test); every test runs with its own HOME.
QString testRoot();
// The Documents folder the application sees in this test.
QString documentsPath();
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &content);
// Writes the workbook of a recipe for make_workbook.py to out (the recipe goes beside it);
// a generator that fails ends the test.
QString makeWorkbook(const QByteArray &recipe, const QString &out);
// The key a credential entry holds, without the address a service stores beside it; empty
// when there is no entry.
std::optional<QString> storedKey(const QString &entry);
// Locks or unlocks the default collection of the test's keyring (keyring_lock.py); false,
// with a warning, when that fails.
bool setKeyringLocked(bool locked);
// The permission bits of a file or folder (st_mode & 0777), or -1 when it does not exist.
int unixMode(const QString &path);

// While it lives, a folder stands where the settings file is, so no settings write can reach
// the file (the tests run as root, to whom file modes deny nothing); the file comes back
// with its content when it goes.
class UnwritableSettingsFile {
public:
    UnwritableSettingsFile();
    ~UnwritableSettingsFile();
    UnwritableSettingsFile(const UnwritableSettingsFile &) = delete;
    UnwritableSettingsFile &operator=(const UnwritableSettingsFile &) = delete;

private:
    QString m_path;
    std::optional<QByteArray> m_content;
};

namespace detail {
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                         QEventLoop &loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
QCoro::Task<void> settle(QCoro::Task<void> &task, std::exception_ptr &error, bool &done, QEventLoop &loop);
} // namespace detail

// Runs a task to its end on a nested event loop and returns its result, rethrowing what it
// threw. (QCoro 0.8's own waitFor swallows an exception and then waits for ever.)
template <typename T>
T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::settle(task, result, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
void await(QCoro::Task<void> &&task);

} // namespace TestSupport
