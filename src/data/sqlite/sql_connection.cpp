/*
 * Wraps one SQLite connection handle. The constructor opens the file read-write, creating it when
 * missing, turns on extended result codes and a busy timeout, and registers fold_email. Every
 * query helper prepares a fresh SqlStatement, binds its `?` parameters and steps it, so no
 * statement outlives the call that made it. insertOrIgnore and updateById build their SQL from
 * only those keys of the row found in the given column list, and every value travels as a bound
 * parameter. SQLite failures here and in SqlStatement become AppError through throwError.
 */
#include "data/sqlite/sql_connection.h"

#include "models/email_address.h"
#include "platform/app_error.h"

#include <sqlite3.h>

namespace quillora {

namespace {

// fold_email(text): EmailAddress::fold inside SQL. SQLite's own lower() folds ASCII only, and
// the sends compare in Qt's folding, so a look-up in SQL must fold the same way.
void foldEmail(sqlite3_context *context, int, sqlite3_value **arguments)
{
    // A SQL NULL argument yields a null pointer, and a NULL result follows, so `fold_email(email)
    // = ?` is never true for a row whose email is NULL.
    const auto *text = static_cast<const char16_t *>(sqlite3_value_text16(arguments[0]));
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    // The byte count halved gives UTF-16 code units: "Ab" is 4 bytes, so 2 units.
    const QString folded = EmailAddress::fold(QString::fromUtf16(text, sqlite3_value_bytes16(arguments[0]) / 2));
    // SQLITE_TRANSIENT makes SQLite copy the text before `folded` is destroyed at return.
    sqlite3_result_text16(context, folded.utf16(), int(folded.size() * 2), SQLITE_TRANSIENT);
}

} // namespace

SqlConnection::SqlConnection(const QString &path)
{
    const QByteArray file = path.toUtf8();
    // One thread uses the connection, so SQLite's own per-connection mutex is not needed.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // sqlite3_open_v2 can hand back a handle even when it fails, which is why that handle is
    // closed below before throwing.
    const int code = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (code != SQLITE_OK) {
        // The message is read before the handle is closed; with no handle at all, only the generic
        // text for the code is available.
        const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw AppError(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(path, reason));
    }
    // Extended codes make the number shown by throwError finer than the primary result code.
    sqlite3_extended_result_codes(m_db, 1);
    // Another copy of the application may hold the file for a moment.
    sqlite3_busy_timeout(m_db, 5000);
    // The function takes one argument as UTF-16, matching the char16_t read in foldEmail;
    // SQLITE_DETERMINISTIC tells SQLite that the same input always gives the same output.
    sqlite3_create_function_v2(m_db, "fold_email", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr, foldEmail, nullptr,
                               nullptr, nullptr);
}

SqlConnection::SqlConnection(SqlConnection &&other) noexcept : m_db(other.m_db)
{
    // The moved-from object holds null, and sqlite3_close_v2 on null does nothing, so its
    // destructor closes nothing.
    other.m_db = nullptr;
}

SqlConnection &SqlConnection::operator=(SqlConnection &&other) noexcept
{
    if (this != &other) {
        // The handle this object held is closed before it takes the other's.
        sqlite3_close_v2(m_db);
        m_db = other.m_db;
        other.m_db = nullptr;
    }
    return *this;
}

SqlConnection::~SqlConnection() { sqlite3_close_v2(m_db); }

void SqlConnection::throwError(sqlite3 *db, int code)
{
    // A null handle, or one with no message, falls back to the generic text for the code.
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(sqlite3_errstr(code));
    throw AppError(QStringLiteral("Ошибка базы данных: %1 (код %2)").arg(message).arg(code));
}

SqlStatement SqlConnection::prepare(const QString &sql) { return SqlStatement(m_db, sql); }

qint64 SqlConnection::execute(const QString &sql, const ValueList &params) { return prepare(sql).execute(params); }

QList<RecordMap> SqlConnection::query(const QString &sql, const ValueList &params) { return prepare(sql).rows(params); }

std::optional<RecordMap> SqlConnection::queryFirst(const QString &sql, const ValueList &params)
{
    // Only the first row is stepped to; any further rows are dropped when the statement is
    // finalized at return.
    SqlStatement statement = prepare(sql);
    statement.bind(params);
    if (!statement.step())
        return std::nullopt;
    return statement.row();
}

std::optional<RecordMap> SqlConnection::queryFirstByEmail(const QString &table, const QString &email)
{
    const QString select = QStringLiteral("SELECT * FROM ") + table;
    std::optional<RecordMap> row = queryFirst(select + QStringLiteral(" WHERE email = ?"), {email});
    if (!row)
        row = queryFirst(select + QStringLiteral(" WHERE fold_email(email) = ? ORDER BY id LIMIT 1"),
                         {EmailAddress::fold(email)});
    return row;
}

qint64 SqlConnection::insertOrIgnore(const QString &table, const RecordMap &row, const QStringList &columns)
{
    QStringList names;
    ValueList values;
    // Names and values are appended together, in the row's own order, so each `?` lines up with
    // its column. Row {id, name, x} with columns {name, email} gives "INSERT OR IGNORE INTO t
    // (name) VALUES (?)".
    for (const auto &[key, value] : row) {
        if (columns.contains(key)) {
            names.append(key);
            values.push_back(value);
        }
    }
    // With no matching key at all, the row is inserted with the table's defaults.
    const QString sql = names.isEmpty()
        ? QStringLiteral("INSERT OR IGNORE INTO %1 DEFAULT VALUES").arg(table)
        : QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
              .arg(table, names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    // last_insert_rowid keeps the previous id when the row was skipped.
    return execute(sql, values) > 0 ? lastInsertRowId() : 0;
}

qint64 SqlConnection::updateById(const QString &table, const RecordMap &row, const QStringList &columns, const Value &id)
{
    QStringList assignments;
    ValueList values;
    for (const auto &[key, value] : row) {
        if (columns.contains(key)) {
            assignments.append(key + QStringLiteral(" = ?"));
            values.push_back(value);
        }
    }
    // Nothing to set: the database is not touched and 0 rows are reported.
    if (assignments.isEmpty())
        return 0;
    // The id is bound last, matching the `?` of the WHERE after the SET list: two assignments give
    // three parameters.
    values.push_back(id);
    return execute(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, assignments.join(QStringLiteral(", "))), values);
}

qint64 SqlConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

qint64 SqlConnection::changes() const { return sqlite3_changes64(m_db); }

// Autocommit is off only while an explicit transaction is open.
bool SqlConnection::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

void SqlConnection::rollback() noexcept
{
    // Some errors (a full disk, an interrupt) already end the transaction on their own.
    if (inTransaction())
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace quillora
