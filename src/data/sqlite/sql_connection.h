#pragma once

#include "models/record_map.h"
#include "models/value.h"
#include "data/sqlite/sql_statement.h"

#include <QList>
#include <QString>

#include <optional>
#include <type_traits>

struct sqlite3;

namespace quillora {

// An open SQLite database file. Owned and used by exactly one thread: the database worker
// in the application, or a test or benchmark building its own file.
class SqlConnection {
public:
    // Opens the file, creating it when missing. Throws AppError when it cannot be opened.
    explicit SqlConnection(const QString &path);
    SqlConnection(SqlConnection &&other) noexcept;
    SqlConnection &operator=(SqlConnection &&other) noexcept;
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;
    ~SqlConnection();

    SqlStatement prepare(const QString &sql);
    // Runs one statement with `?` parameters; completes with the number of rows changed.
    qint64 execute(const QString &sql, const ValueList &params = {});
    QList<RecordMap> query(const QString &sql, const ValueList &params = {});
    std::optional<RecordMap> queryFirst(const QString &sql, const ValueList &params = {});

    // INSERT OR IGNORE of the entries of row whose keys are among columns (a fixed list of
    // the table's columns; anything else in the map never reaches the SQL text). Completes
    // with the new row id, or 0 when a unique key made SQLite skip the row.
    qint64 insertOrIgnore(const QString &table, const RecordMap &row, const QStringList &columns);
    // UPDATE of the same entries on the row with the given id; the number of rows changed.
    qint64 updateById(const QString &table, const RecordMap &row, const QStringList &columns, const Value &id);
    // The row of table (a fixed table name, never user text) whose email column holds email,
    // whatever its letter case: the exact text first, through the column's unique index; only a
    // miss scans the table for another spelling, and then the oldest such row wins.
    std::optional<RecordMap> queryFirstByEmail(const QString &table, const QString &email);

    qint64 lastInsertRowId() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE; 0 after an ignored insert.
    qint64 changes() const;
    bool inTransaction() const;

    // Runs body between BEGIN IMMEDIATE and COMMIT; anything thrown rolls back and is
    // passed on, so the file is left as it was.
    template <typename Body>
    auto transaction(Body &&body) -> std::invoke_result_t<Body &>
    {
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body &>>) {
                body();
                execute(QStringLiteral("COMMIT"));
            } else {
                auto result = body();
                execute(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Throws the connection's current error as AppError, with SQLite's message.
    [[noreturn]] static void throwError(sqlite3 *db, int code);

private:
    void rollback() noexcept;

    sqlite3 *m_db = nullptr;
};

} // namespace quillora
