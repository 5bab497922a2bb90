#pragma once

#include <QStringList>

namespace quillora {

class SqlConnection;

// The tables of the address database and the steps that bring an older file up to date.
class DatabaseSchema {
public:
    static constexpr int currentVersion = 3;

    // Switches foreign keys on for the connection, then creates the tables of a new file or
    // upgrades an older one; the schema work and the new user version commit together, so a
    // failure leaves the file as it was. Every file of this version or older also gets the
    // index on the membership's address id and the table of campaign outcomes. A file of a
    // newer version is left untouched.
    // Adds the lines to print to log, also when it fails.
    static void prepare(SqlConnection &connection, QStringList &log);

    static int userVersion(SqlConnection &connection);
};

} // namespace quillora
