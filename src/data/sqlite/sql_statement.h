#pragma once

#include "models/record_map.h"
#include "models/value.h"

#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

namespace quillora {

// One prepared statement of a connection. Values go in only as bound `?` parameters; a row
// comes out as a RecordMap keyed by the column names, with integers, reals, texts and nulls
// kept apart. Lives and dies on the thread that owns the connection.
class SqlStatement {
public:
    SqlStatement(sqlite3 *db, const QString &sql);
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) noexcept;
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;
    ~SqlStatement();

    // Resets the statement and binds the parameters in order.
    void bind(const ValueList &params);
    void bindText(int index, const QByteArray &utf8);
    void bindText(int index, const char *utf8, int size);
    void bindInt(int index, qint64 value);
    void bindNull(int index);

    // Advances to the next row: true when a row is ready, false when the statement is done.
    bool step();
    void reset();

    int columnCount() const;
    Value column(int index) const;
    qint64 columnInt(int index) const;
    RecordMap row() const;

    // Runs the statement to its end with the given parameters; completes with the number
    // of rows it changed.
    qint64 execute(const ValueList &params = {});
    QList<RecordMap> rows(const ValueList &params = {});

private:
    [[noreturn]] void fail(int code) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    mutable QStringList m_columnNames;
};

} // namespace quillora
