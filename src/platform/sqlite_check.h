#pragma once

#include <QString>

namespace quillora {

// SQLite is linked into the application (never loaded by a bare library name, which would
// let a planted file of that name be loaded instead). Start-up still proves that the library
// works by opening and closing an in-memory database.
class SqliteCheck {
public:
    // Throws AppError with SQLite's own message when the in-memory database cannot be used.
    static void verify();
    static QString libraryVersion();
};

} // namespace quillora
