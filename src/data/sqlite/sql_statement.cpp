/*
 * Wraps one prepared statement of a connection. The constructor compiles the SQL text; bind resets
 * the statement, clears old bindings and binds the new values by position; step advances; row
 * reads the current row into a RecordMap. execute and rows combine bind with a loop over step.
 * Each SQLite failure goes through fail to SqlConnection::throwError, which reports the
 * connection's own message, so the connection handle must stay open for as long as its statements
 * live.
 */
#include "data/sqlite/sql_statement.h"

#include "platform/app_error.h"
#include "data/sqlite/sql_connection.h"

#include <sqlite3.h>

namespace quillora {

SqlStatement::SqlStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    // The length is passed, so no terminating null is needed; with no tail pointer, any text after
    // the first statement is not compiled.
    const int code = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        fail(code);
    }
}

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : m_db(other.m_db), m_statement(other.m_statement), m_columnNames(std::move(other.m_columnNames))
{
    // Only the statement pointer is cleared, since it is all the destructor finalizes; finalizing
    // null is a no-op.
    other.m_statement = nullptr;
}

SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_db = other.m_db;
        m_statement = other.m_statement;
        m_columnNames = std::move(other.m_columnNames);
        other.m_statement = nullptr;
    }
    return *this;
}

SqlStatement::~SqlStatement() { sqlite3_finalize(m_statement); }

void SqlStatement::fail(int code) const { SqlConnection::throwError(m_db, code); }

void SqlStatement::bind(const ValueList &params)
{
    // The reset lets a statement that was stepped before run again, and clearing bindings sets
    // every parameter back to NULL before the new values go in.
    reset();
    sqlite3_clear_bindings(m_statement);
    const int expected = sqlite3_bind_parameter_count(m_statement);
    // The count must match exactly: "WHERE email = ?" given two values throws before anything is
    // bound.
    if (expected != int(params.size()))
        throw AppError(QStringLiteral("Ошибка базы данных: запрос ждёт %1 параметров, передано %2")
                           .arg(expected)
                           .arg(params.size()));
    for (int i = 0; i < int(params.size()); ++i) {
        const Value &value = params[size_t(i)];
        // SQLite numbers its parameters from 1.
        const int index = i + 1;
        switch (value.type()) {
        case Value::Type::Null:
            bindNull(index);
            break;
        case Value::Type::Bool:
            // A bool is stored as the integer 0 or 1.
            bindInt(index, value.toBool() ? 1 : 0);
            break;
        case Value::Type::Int:
            bindInt(index, value.toInt());
            break;
        case Value::Type::Double: {
            const int code = sqlite3_bind_double(m_statement, index, value.toDouble());
            if (code != SQLITE_OK)
                fail(code);
            break;
        }
        case Value::Type::String:
            // The UTF-8 bytes are temporary; bindText binds them with SQLITE_TRANSIENT, so SQLite
            // keeps its own copy.
            bindText(index, value.toString().toUtf8());
            break;
        case Value::Type::List:
        case Value::Type::Map:
            throw AppError(QStringLiteral("Ошибка базы данных: значение типа %1 нельзя записать в столбец")
                               .arg(Value::typeName(value.type())));
        }
    }
}

void SqlStatement::bindText(int index, const QByteArray &utf8) { bindText(index, utf8.constData(), int(utf8.size())); }

void SqlStatement::bindText(int index, const char *utf8, int size)
{
    const int code = sqlite3_bind_text(m_statement, index, utf8, size, SQLITE_TRANSIENT);
    if (code != SQLITE_OK)
        fail(code);
}

void SqlStatement::bindInt(int index, qint64 value)
{
    const int code = sqlite3_bind_int64(m_statement, index, value);
    if (code != SQLITE_OK)
        fail(code);
}

void SqlStatement::bindNull(int index)
{
    const int code = sqlite3_bind_null(m_statement, index);
    if (code != SQLITE_OK)
        fail(code);
}

bool SqlStatement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // The statement must be reset before the connection reports anything else, or the
    // next use of it would repeat the error.
    sqlite3_reset(m_statement);
    fail(code);
}

void SqlStatement::reset() { sqlite3_reset(m_statement); }

int SqlStatement::columnCount() const { return sqlite3_column_count(m_statement); }

Value SqlStatement::column(int index) const
{
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER:
        return Value(qint64(sqlite3_column_int64(m_statement, index)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(m_statement, index));
    case SQLITE_NULL:
        return Value();
    default: {
        // Text, and a blob that another tool may have left in a text column.
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, index));
        const int size = sqlite3_column_bytes(m_statement, index);
        return Value(QString::fromUtf8(bytes, size));
    }
    }
}

qint64 SqlStatement::columnInt(int index) const { return sqlite3_column_int64(m_statement, index); }

RecordMap SqlStatement::row() const
{
    const int count = columnCount();
    // The names are cached across rows, because row is called once per row; they are re-read only
    // when the column count differs.
    if (m_columnNames.size() != count) {
        m_columnNames.clear();
        for (int i = 0; i < count; ++i)
            m_columnNames.append(QString::fromUtf8(sqlite3_column_name(m_statement, i)));
    }
    RecordMap map;
    map.reserve(count);
    for (int i = 0; i < count; ++i)
        map.append(m_columnNames.at(i), column(i));
    return map;
}

qint64 SqlStatement::execute(const ValueList &params)
{
    bind(params);
    while (step()) {
    }
    // The count is the connection's, so it is that of the last INSERT, UPDATE or DELETE completed
    // on it.
    return sqlite3_changes64(m_db);
}

QList<RecordMap> SqlStatement::rows(const ValueList &params)
{
    bind(params);
    QList<RecordMap> result;
    // Each row is copied into its own map before the next step replaces the current one.
    while (step())
        result.append(row());
    return result;
}

} // namespace quillora
