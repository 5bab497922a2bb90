#pragma once

#include "data/sqlite/sql_connection.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillora {

// Lives on the database thread and owns the one connection to the address database. Every
// member is touched only on that thread: requests reach it as queued calls, one after the
// other, in the order they were made.
class DatabaseWorker : public QObject {
public:
    DatabaseWorker() = default;

    // Creates the folder when missing, opens the file and brings its schema up to date.
    // Adds the lines to print to log. A failure is kept for the requests queued behind this
    // opening, which fail with it.
    void open(const QString &path, QStringList &log);
    void close();

    // The open connection; throws the opening's error when it failed.
    SqlConnection &connection();

private:
    std::optional<SqlConnection> m_connection;
    QString m_openError;
};

} // namespace quillora
