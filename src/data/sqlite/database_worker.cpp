#include "data/sqlite/database_worker.h"

#include "platform/app_error.h"
#include "platform/folders.h"
#include "data/sqlite/database_schema.h"

#include <QDir>
#include <QFileInfo>

namespace quillora {

void DatabaseWorker::open(const QString &path, QStringList &log)
{
    m_connection.reset();
    m_openError.clear();
    try {
        const QString folder = QFileInfo(path).absolutePath();
        if (!Folders::makePrivatePath(folder))
            throw AppError(QStringLiteral("Не удалось создать папку базы данных %1").arg(QDir::toNativeSeparators(folder)));
        // SQLite gives its journal and WAL files the mode of the database file.
        Folders::makePrivateFile(path);
        SqlConnection connection(path);
        DatabaseSchema::prepare(connection, log);
        // An import of a long list is one transaction; with SQLite's small default page
        // cache it would keep spilling pages, and syncing the journal, long before its end.
        connection.execute(QStringLiteral("PRAGMA cache_size = -65536"));
        m_connection.emplace(std::move(connection));
    } catch (const std::exception &error) {
        m_openError = errorText(error);
        throw;
    }
}

void DatabaseWorker::close()
{
    m_connection.reset();
    m_openError.clear();
}

SqlConnection &DatabaseWorker::connection()
{
    if (!m_connection)
        throw AppError(m_openError.isEmpty() ? QStringLiteral("База данных не открыта") : m_openError);
    return *m_connection;
}

} // namespace quillora
