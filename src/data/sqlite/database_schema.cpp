#include "data/sqlite/database_schema.h"

#include "platform/app_error.h"
#include "data/sqlite/sql_connection.h"

namespace quillora {
namespace {

const QString createEmailGroups = QStringLiteral(
    "CREATE TABLE email_groups ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL UNIQUE, "
    "description TEXT, "
    "created_at TEXT, "
    "updated_at TEXT)");

const QString createEmailAddresses = QStringLiteral(
    "CREATE TABLE email_addresses ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "email TEXT NOT NULL UNIQUE, "
    "is_valid INTEGER DEFAULT 1, "
    "is_blacklisted INTEGER DEFAULT 0, "
    "last_checked TEXT, "
    "created_at TEXT, "
    "updated_at TEXT)");

const QString createEmailGroupMembers = QStringLiteral(
    "CREATE TABLE email_group_members ("
    "groupId INTEGER, "
    "emailId INTEGER, "
    "PRIMARY KEY (groupId, emailId), "
    "FOREIGN KEY (groupId) REFERENCES email_groups(id) ON DELETE CASCADE, "
    "FOREIGN KEY (emailId) REFERENCES email_addresses(id) ON DELETE CASCADE)");

// Every deleted address looks up its membership rows by address id: without this index each
// of them scans the whole table, so deleting a group with its addresses or clearing the base
// grows with the square of its size. Older files get it too, without a new version.
const QString createMemberAddressIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS email_group_members_emailId ON email_group_members (emailId)");

// What each address came to in each campaign (CampaignOutcomeDao). A table of its own, made
// wherever it is missing, so a file of any version this one reads gets it without a new
// version and an older program can still open the file.
const QString createCampaignOutcomes = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS campaign_outcomes ("
    "campaign TEXT NOT NULL, "
    "email TEXT NOT NULL, "
    "outcome TEXT NOT NULL, "
    "PRIMARY KEY (campaign, email)) WITHOUT ROWID");

const QString createUnsubscribes = QStringLiteral(
    "CREATE TABLE unsubscribes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "email TEXT NOT NULL UNIQUE, "
    "campaign_id INTEGER, "
    "created_at TEXT)");

void create(SqlConnection &connection)
{
    connection.execute(createEmailGroups);
    connection.execute(createEmailAddresses);
    connection.execute(createEmailGroupMembers);
    connection.execute(createUnsubscribes);
}

void upgrade(SqlConnection &connection, int oldVersion)
{
    if (oldVersion < 2) {
        connection.execute(QStringLiteral("ALTER TABLE email_addresses ADD COLUMN created_at TEXT"));
        connection.execute(QStringLiteral("ALTER TABLE email_addresses ADD COLUMN updated_at TEXT"));
    }
    if (oldVersion < 3)
        connection.execute(createUnsubscribes);
}

} // namespace

int DatabaseSchema::userVersion(SqlConnection &connection)
{
    const auto row = connection.queryFirst(QStringLiteral("PRAGMA user_version"));
    const Value version = row ? row->value(QStringLiteral("user_version")) : Value();
    return version.isInt() ? int(version.toInt()) : 0;
}

void DatabaseSchema::prepare(SqlConnection &connection, QStringList &log)
{
    // Before anything else: the membership rows rely on the cascades, and SQLite ignores
    // this pragma inside a transaction.
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    const auto enforced = connection.queryFirst(QStringLiteral("PRAGMA foreign_keys"));
    if (!enforced || enforced->value(QStringLiteral("foreign_keys")) != Value(1))
        throw AppError(QStringLiteral("Ошибка базы данных: SQLite не поддерживает внешние ключи"));

    const int version = userVersion(connection);
    if (version > currentVersion)
        return;
    if (version == currentVersion) {
        connection.execute(createMemberAddressIndex);
        connection.execute(createCampaignOutcomes);
        return;
    }
    connection.transaction([&] {
        if (version == 0) {
            create(connection);
        } else {
            log.append(QStringLiteral("[DatabaseService] Обновление схемы с версии %1 до %2").arg(version).arg(currentVersion));
            upgrade(connection, version);
        }
        connection.execute(createMemberAddressIndex);
        connection.execute(createCampaignOutcomes);
        connection.execute(QStringLiteral("PRAGMA user_version = %1").arg(currentVersion));
    });
}

} // namespace quillora
