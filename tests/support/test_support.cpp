/*
 * Gathers small test helpers. They read thread CPU time and permission bits through POSIX calls,
 * read and write files, run Python scripts for the keyring and workbooks, and read keys from the
 * credential store. UnwritableSettingsFile swaps the settings file for a folder while it lives.
 * await drives a QCoro task to its end on a nested QEventLoop; a settle coroutine records that the
 * task finished and keeps any exception for rethrowing.
 */
#include "test_support.h"

#include "platform/credential_store.h"
#include "platform/folders.h"
#include "platform/keyed_address.h"
#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

#include <sys/stat.h>
#include <time.h>

using namespace Qt::StringLiterals;

namespace TestSupport {

std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // tv_sec 2 and tv_nsec 500000000 give 2500000000 ns.
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

QString testRoot() { return qEnvironmentVariable("QUILLORA_TEST_ROOT"); }

QString documentsPath() { return quillora::Folders::documentsPath(); }

std::optional<QString> storedKey(const QString &entry)
{
    const std::optional<QString> text = await(quillora::CredentialStore::readSecret(entry));
    if (!text)
        return std::nullopt;
    return quillora::KeyedAddress::fromStoredText(*text).key;
}

bool setKeyringLocked(bool locked)
{
    QProcess helper;
    helper.start(u"/usr/bin/python3"_s, {QStringLiteral(QUILLORA_TEST_SUPPORT_DIR) + u"/keyring_lock.py"_s,
                                          locked ? u"lock"_s : u"unlock"_s});
    if (!helper.waitForFinished(20000) || helper.exitCode() != 0) {
        qWarning("keyring %s failed: %s", locked ? "lock" : "unlock", helper.readAllStandardError().constData());
        return false;
    }
    return true;
}

int unixMode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and the setuid, setgid and sticky bits, so a folder with
    // st_mode 040755 gives 0755.
    return int(info.st_mode & 0777);
}

UnwritableSettingsFile::UnwritableSettingsFile() : m_path(quillora::SettingsStore::fileName())
{
    QFile file(m_path);
    // Content is kept only if the file opened. A missing file therefore leaves m_content empty and
    // is not created on destruction.
    if (file.open(QIODevice::ReadOnly))
        m_content = file.readAll();
    file.close();
    QFile::remove(m_path);
    if (!QDir().mkpath(m_path))
        throw std::runtime_error("cannot put a folder at " + m_path.toStdString());
}

UnwritableSettingsFile::~UnwritableSettingsFile()
{
    // The folder must go before the file can be written back at the same path. A failed write is
    // only warned about, so nothing throws out of the destructor.
    QDir(m_path).removeRecursively();
    try {
        if (m_content)
            writeFile(m_path, *m_content);
    } catch (const std::exception &error) {
        qWarning("%s", error.what());
    }
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write fails the same way a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString makeWorkbook(const QByteArray &recipe, const QString &out)
{
    const QString recipePath = out + u".json"_s;
    writeFile(recipePath, recipe);
    QProcess python;
    python.start(u"/usr/bin/python3"_s, {QStringLiteral(QUILLORA_TEST_SUPPORT_DIR) + u"/make_workbook.py"_s, recipePath, out});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        qFatal("workbook generator failed: %s", python.readAllStandardError().constData());
    return out;
}

namespace detail {
QCoro::Task<void> settle(QCoro::Task<void> &task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

void await(QCoro::Task<void> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    // settle runs until its first suspension. If the task ends without suspending, done is already
    // true and exec is skipped, because a quit() issued before exec would not stop the loop.
    auto runner = detail::settle(task, error, done, loop);
    if (!done)
        loop.exec();
    // The exception caught in settle is rethrown here, on the caller's stack.
    if (error)
        std::rethrow_exception(error);
}

} // namespace TestSupport
