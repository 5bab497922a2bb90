#include "platform/sqlite_check.h"

#include "platform/app_error.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quillora {

void SqliteCheck::verify()
{
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const QString reason = db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db))
                                             : QString::fromUtf8(sqlite3_errstr(opened));
        sqlite3_close(db);
        throw AppError(u"SQLite не открывает базу в памяти: "_s + reason);
    }
    char *message = nullptr;
    const int ran = sqlite3_exec(db, "SELECT 1", nullptr, nullptr, &message);
    const QString reason = message != nullptr ? QString::fromUtf8(message) : QString();
    sqlite3_free(message);
    sqlite3_close(db);
    if (ran != SQLITE_OK)
        throw AppError(u"SQLite не выполняет запросы: "_s + reason);
}

QString SqliteCheck::libraryVersion() { return QString::fromUtf8(sqlite3_libversion()); }

} // namespace quillora
