/*
 * Tests DatabaseService against real SQLite files, one fresh file per test function and data row.
 * init closes the service and points it at a new path, so each test starts with no file and no
 * open connection. The helpers run requests through short-lived DatabaseService objects and block
 * on them with TestSupport::await; the tests rely on every such object reaching the same opened
 * database. writeOldFile builds files with older schemas directly through SqlConnection so that
 * the service's upgrade on open can be checked, and other tests cover opening failures, request
 * order, value kinds, transactions and stopping the worker thread.
 */
#include "models/value.h"
#include "platform/app_error.h"
#include "data/sqlite/database_service.h"
#include "data/sqlite/sql_connection.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <optional>
#include <vector>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// Blocks until the request has run; any AppError from the service propagates to the calling test.
QList<RecordMap> query(const QString &sql, const ValueList &params = {})
{
    return TestSupport::await(DatabaseService().query(sql, params));
}

qint64 scalar(const QString &sql, const ValueList &params = {})
{
    const QList<RecordMap> rows = query(sql, params);
    // Yields -1 when there are no rows or the first row has no columns, so an empty result is
    // never mistaken for a count of zero.
    if (rows.isEmpty() || rows.first().begin() == rows.first().end())
        return -1;
    // Takes whichever column the row map iterates first; the callers select a single column, so
    // this is that column.
    const Value &value = rows.first().begin()->second;
    // A NULL, text or real result also reads as -1.
    return value.isInt() ? value.toInt() : -1;
}

// "name TYPE notnull default pk" per column, as the file itself describes them.
QStringList columnsOf(const QString &table)
{
    QStringList columns;
    for (const RecordMap &row : query(u"SELECT * FROM pragma_table_info(?)"_s, {table})) {
        // For the id column of email_groups this gives "id INTEGER 0 null 1": not-null flag 0, a
        // NULL default shown as "null", and pk 1 as its position in the primary key.
        columns.append(u"%1 %2 %3 %4 %5"_s.arg(row.value(u"name"_s).toString(), row.value(u"type"_s).toString())
                           .arg(row.value(u"notnull"_s).toInt())
                           .arg(row.value(u"dflt_value"_s).toDisplayText())
                           .arg(row.value(u"pk"_s).toInt()));
    }
    return columns;
}

QStringList tables()
{
    QStringList names;
    // Names starting with sqlite_ are SQLite's own, such as sqlite_sequence made for AUTOINCREMENT
    // tables; sorting keeps the comparisons stable.
    for (const RecordMap &row : query(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"_s))
        names.append(row.value(u"name"_s).toString());
    return names;
}

// Returns the AppError's message, or an empty string when the task completes; other exception
// types are not caught and so fail the test.
template <typename T>
QString errorOf(QCoro::Task<T> &&task)
{
    try {
        TestSupport::await(std::move(task));
    } catch (const AppError &error) {
        return error.message();
    }
    return {};
}

// Schemas written by earlier versions of the application: version 2 differs from version 1 only by
// created_at and updated_at in email_addresses.
const QString version1Groups =
    u"CREATE TABLE email_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, "
    "description TEXT, created_at TEXT, updated_at TEXT)"_s;
const QString version1Addresses =
    u"CREATE TABLE email_addresses (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, "
    "is_valid INTEGER DEFAULT 1, is_blacklisted INTEGER DEFAULT 0, last_checked TEXT)"_s;
const QString version2Addresses =
    u"CREATE TABLE email_addresses (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, "
    "is_valid INTEGER DEFAULT 1, is_blacklisted INTEGER DEFAULT 0, last_checked TEXT, created_at TEXT, updated_at TEXT)"_s;
const QString version1Members =
    u"CREATE TABLE email_group_members (groupId INTEGER, emailId INTEGER, PRIMARY KEY (groupId, emailId), "
    "FOREIGN KEY (groupId) REFERENCES email_groups(id) ON DELETE CASCADE, "
    "FOREIGN KEY (emailId) REFERENCES email_addresses(id) ON DELETE CASCADE)"_s;

// An older file as earlier versions of the application left it, with one group of two
// addresses.
void writeOldFile(const QString &path, int version, const QStringList &extraStatements = {})
{
    // Opened directly, not through the service, so no schema upgrade runs while the old file is
    // being built.
    SqlConnection file(path);
    file.execute(version1Groups);
    file.execute(version >= 2 ? version2Addresses : version1Addresses);
    file.execute(version1Members);
    // The group and both addresses get ids 1 and 2 from AUTOINCREMENT, which the membership rows
    // below refer to.
    file.execute(u"INSERT INTO email_groups (name, description) VALUES ('Клиенты', 'старые')"_s);
    file.execute(u"INSERT INTO email_addresses (email, is_blacklisted) VALUES ('a@example.com', 0), ('b@example.com', 1)"_s);
    file.execute(u"INSERT INTO email_group_members VALUES (1, 1), (1, 2)"_s);
    // Extra statements run before user_version is set, so they become part of a file of the given
    // version.
    for (const QString &statement : extraStatements)
        file.execute(statement);
    // Set last: the service reads user_version to decide which upgrade steps to run.
    file.execute(u"PRAGMA user_version = %1"_s.arg(version));
}

bool databaseThreadRunning()
{
    // Only available on Linux: each entry under /proc/self/task is one thread of this process.
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A thread that ends between the listing and the read leaves no file to open.
        QFile comm(tasks.filePath(task + u"/comm"_s));
        // The kernel truncates thread names to 15 characters, so the database thread's name is
        // compared in its truncated form.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QuilloraDatabas")
            return true;
    }
    return false;
}

} // namespace

class TestDatabaseService : public QObject {
    Q_OBJECT

private:
    // One temporary folder for the whole test object; tests keep apart by file name, not by
    // folder.
    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void init()
    {
        // Runs before every test function and data row; closing first means no connection from the
        // previous test carries over.
        TestSupport::await(DatabaseService::close());
        // For example, the "version 1" row of upgradesOlderFileKeepingRows uses
        // "upgradesOlderFileKeepingRows-version_1.db".
        m_path = m_dir.filePath(QString::fromUtf8(QTest::currentTestFunction()) + u'-'
                                + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') + u".db"_s);
        DatabaseService::setPathForTesting(m_path);
    }

    void opensInQuilloraUnderDocuments()
    {
        // An empty path restores the default location under the documents folder.
        DatabaseService::setPathForTesting({});
        const QString expected = TestSupport::documentsPath() + u"/Quillora/quillora.db"_s;
        QVERIFY(!QFileInfo::exists(expected));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Используем путь к базе данных: "_s + QDir::toNativeSeparators(expected)));
        // Under umask 022 a plainly created file would get 0644; the modes checked below show that
        // the service sets them itself.
        const mode_t before = ::umask(022);
        TestSupport::await(DatabaseService().database());
        QVERIFY(QFileInfo(expected).isFile());
        // Version 3 is the schema version that every test here expects a current file to carry.
        QCOMPARE(scalar(u"PRAGMA user_version"_s), 3);
        ::umask(before);
        // The addresses are the owner's alone; SQLite gives its journals the file's mode.
        QCOMPARE(TestSupport::unixMode(QFileInfo(expected).absolutePath()), 0700);
        QCOMPARE(TestSupport::unixMode(expected), 0600);
    }

    void newFileSchema_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("email_groups") << u"email_groups"_s
                                      << QStringList{u"id INTEGER 0 null 1"_s, u"name TEXT 1 null 0"_s, u"description TEXT 0 null 0"_s,
                                                     u"created_at TEXT 0 null 0"_s, u"updated_at TEXT 0 null 0"_s};
        QTest::newRow("email_addresses") << u"email_addresses"_s
                                         << QStringList{u"id INTEGER 0 null 1"_s,        u"email TEXT 1 null 0"_s,
                                                        u"is_valid INTEGER 0 1 0"_s,     u"is_blacklisted INTEGER 0 0 0"_s,
                                                        u"last_checked TEXT 0 null 0"_s, u"created_at TEXT 0 null 0"_s,
                                                        u"updated_at TEXT 0 null 0"_s};
        // Both columns are in the composite primary key, so pk reports their positions 1 and 2.
        QTest::newRow("email_group_members") << u"email_group_members"_s
                                             << QStringList{u"groupId INTEGER 0 null 1"_s, u"emailId INTEGER 0 null 2"_s};
        QTest::newRow("unsubscribes") << u"unsubscribes"_s
                                      << QStringList{u"id INTEGER 0 null 1"_s, u"email TEXT 1 null 0"_s,
                                                     u"campaign_id INTEGER 0 null 0"_s, u"created_at TEXT 0 null 0"_s};
    }
    void newFileSchema()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QVERIFY(!QFileInfo::exists(m_path));
        QCOMPARE(columnsOf(table), columns);
        QCOMPARE(scalar(u"PRAGMA user_version"_s), 3);
    }

    void newFileConstraints()
    {
        QCOMPARE(tables(), (QStringList{u"campaign_outcomes"_s, u"email_addresses"_s, u"email_group_members"_s,
                                        u"email_groups"_s, u"unsubscribes"_s}));
        // Foreign keys are enforced per connection, so this shows that the service turns them on
        // when it opens.
        QCOMPARE(scalar(u"PRAGMA foreign_keys"_s), 1);
        // Unique names and addresses, as the autoincrement tables declare them.
        for (const QString &table : {u"email_groups"_s, u"email_addresses"_s, u"unsubscribes"_s}) {
            // An origin of 'u' selects indexes made by UNIQUE constraints, leaving out the primary
            // key's and explicitly created ones.
            const QList<RecordMap> indexes = query(u"SELECT * FROM pragma_index_list(?) WHERE origin = 'u'"_s, {table});
            QCOMPARE(indexes.size(), 1);
            QVERIFY(query(u"SELECT sql FROM sqlite_master WHERE name = ?"_s, {table}).first().value(u"sql"_s).toString().contains(
                u"AUTOINCREMENT"_s));
        }
        QStringList keys;
        // Ordering by "from" puts emailId before groupId, matching the expected list.
        for (const RecordMap &row : query(u"SELECT * FROM pragma_foreign_key_list('email_group_members') ORDER BY \"from\""_s))
            keys.append(row.value(u"from"_s).toString() + u" -> "_s + row.value(u"table"_s).toString() + u'.'
                        + row.value(u"to"_s).toString() + u' ' + row.value(u"on_delete"_s).toString());
        QCOMPARE(keys, (QStringList{u"emailId -> email_addresses.id CASCADE"_s, u"groupId -> email_groups.id CASCADE"_s}));
    }

    void upgradesOlderFileKeepingRows_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
    }
    void upgradesOlderFileKeepingRows()
    {
        QFETCH(int, version);
        writeOldFile(m_path, version);
        // QtTest fails the test if an ignored message never arrives, so both messages prove that
        // the upgrade ran from the given version.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^Используем путь"_s));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(u"[DatabaseService] Обновление схемы с версии %1 до 3"_s.arg(version)));

        // This first request opens the old file and runs the upgrade.
        QCOMPARE(scalar(u"PRAGMA user_version"_s), 3);
        QCOMPARE(columnsOf(u"email_addresses"_s),
                 (QStringList{u"id INTEGER 0 null 1"_s, u"email TEXT 1 null 0"_s, u"is_valid INTEGER 0 1 0"_s,
                              u"is_blacklisted INTEGER 0 0 0"_s, u"last_checked TEXT 0 null 0"_s, u"created_at TEXT 0 null 0"_s,
                              u"updated_at TEXT 0 null 0"_s}));
        QCOMPARE(columnsOf(u"unsubscribes"_s).size(), 4);
        const QList<RecordMap> rows = query(u"SELECT id, email, is_blacklisted, created_at FROM email_addresses ORDER BY id"_s);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).value(u"email"_s), Value(u"b@example.com"_s));
        QCOMPARE(rows.at(1).value(u"is_blacklisted"_s), Value(1));
        // Columns added by the upgrade are NULL on old rows; the version 2 file had the column but
        // never filled it.
        QVERIFY(rows.at(1).value(u"created_at"_s).isNull());
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM email_group_members"_s), 2);
        // The cascades work on the upgraded file too.
        TestSupport::await(DatabaseService().execute(u"DELETE FROM email_addresses WHERE id = ?"_s, {1}));
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM email_group_members"_s), 1);

        // The schema work is done once: opening the file again changes nothing.
        TestSupport::await(DatabaseService::close());
        QCOMPARE(scalar(u"PRAGMA user_version"_s), 3);
        QCOMPARE(columnsOf(u"email_addresses"_s).size(), 7);
    }

    // Without an index on the address id, every deleted address scans the whole membership
    // table; files written before the index existed keep their version and gain it.
    void membershipIndexedByAddress_data()
    {
        QTest::addColumn<int>("oldVersion");
        QTest::newRow("new file") << 0;
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 3 without the index") << 3;
    }
    void membershipIndexedByAddress()
    {
        QFETCH(int, oldVersion);
        // A version 3 file needs its unsubscribes table to look like one written by that version;
        // only the emailId index is missing.
        if (oldVersion > 0)
            writeOldFile(m_path, oldVersion,
                         oldVersion >= 3 ? QStringList{u"CREATE TABLE unsubscribes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                       "email TEXT NOT NULL UNIQUE, campaign_id INTEGER, created_at TEXT)"_s}
                                         : QStringList{});
        QCOMPARE(scalar(u"PRAGMA user_version"_s), 3);
        QStringList plan;
        // EXPLAIN QUERY PLAN names the index in its detail text when SQLite would use it for this
        // lookup.
        for (const RecordMap &row : query(u"EXPLAIN QUERY PLAN SELECT groupId FROM email_group_members WHERE emailId = ?"_s, {1}))
            plan.append(row.value(u"detail"_s).toString());
        // On failure the whole plan is printed to show what SQLite chose instead.
        QVERIFY2(plan.join(u' ').contains(u"INDEX email_group_members_emailId"_s), qPrintable(plan.join(u"; "_s)));
        if (oldVersion > 0)
            QCOMPARE(scalar(u"SELECT COUNT(*) FROM email_group_members"_s), 2);
        // Every file also gains the campaigns' outcomes, keeping its version.
        QCOMPARE(columnsOf(u"campaign_outcomes"_s),
                 (QStringList{u"campaign TEXT 1 null 1"_s, u"email TEXT 1 null 2"_s, u"outcome TEXT 1 null 0"_s}));
    }

    // The checks after close show that the upgrade is undone as a whole: the version stays 1 and
    // email_addresses is back to its five columns, not only the failing step.
    void failedUpgradeLeavesFileAsItWas()
    {
        // The address columns can be added, but the last step meets a table it cannot create.
        writeOldFile(m_path, 1, {u"CREATE TABLE unsubscribes (id INTEGER PRIMARY KEY)"_s});
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^Используем путь"_s));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Обновление схемы с версии 1 до 3"_s));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[DatabaseService\\] Ошибка базы данных: table unsubscribes already exists"_s));
        // The service is asked for the connection itself, so the opening error reaches the test
        // directly.
        const QString error = errorOf(DatabaseService().database());
        QVERIFY2(error.contains(u"table unsubscribes already exists"_s), qPrintable(error));

        TestSupport::await(DatabaseService::close());
        // Read without the service so that no new upgrade attempt runs before the checks.
        SqlConnection file(m_path);
        QCOMPARE(file.queryFirst(u"PRAGMA user_version"_s)->value(u"user_version"_s), Value(1));
        QCOMPARE(file.query(u"SELECT name FROM pragma_table_info('email_addresses')"_s).size(), 5);
        QCOMPARE(file.query(u"SELECT * FROM email_addresses"_s).size(), 2);
    }

    void newerVersionLeftAlone()
    {
        {
            // The inner scope ends this connection before the service opens the same file.
            SqlConnection file(m_path);
            file.execute(u"CREATE TABLE email_groups (id INTEGER PRIMARY KEY, name TEXT, colour TEXT)"_s);
            file.execute(u"INSERT INTO email_groups VALUES (1, 'Новая', 'red')"_s);
            file.execute(u"PRAGMA user_version = 4"_s);
        }
        // A version above 3 gets no upgrade steps and no new tables, yet foreign keys are still
        // turned on for it.
        QCOMPARE(scalar(u"PRAGMA user_version"_s), 4);
        QCOMPARE(tables(), QStringList{u"email_groups"_s});
        QCOMPARE(columnsOf(u"email_groups"_s).size(), 3);
        QCOMPARE(query(u"SELECT colour FROM email_groups"_s).first().value(u"colour"_s), Value(u"red"_s));
        QCOMPARE(scalar(u"PRAGMA foreign_keys"_s), 1);
    }

    void openingFailureFailsWaitersThenRetries()
    {
        // A plain file where the folder should be: the folder cannot be made.
        const QString blocker = m_dir.filePath(u"blocker"_s);
        // A plain file at the first folder of the path makes creating the database folder fail.
        TestSupport::writeFile(blocker, "not a folder");
        DatabaseService::setPathForTesting(blocker + u"/Quillora/quillora.db"_s);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^Используем путь"_s));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[DatabaseService\\] Не удалось создать папку"_s));

        // Both requests are made before either is awaited, so both wait on the same failed opening
        // and both must receive its error.
        auto first = DatabaseService().query(u"SELECT 1"_s);
        auto second = DatabaseService().execute(u"SELECT 2"_s);
        for (const QString &error : {errorOf(std::move(first)), errorOf(std::move(second))})
            QVERIFY2(error.startsWith(u"Не удалось создать папку базы данных"_s), qPrintable(error));

        // The next use opens again and gets the database once it can be opened.
        DatabaseService::setPathForTesting(m_path);
        QCOMPARE(scalar(u"SELECT 3"_s), 3);
        QVERIFY(QFileInfo::exists(m_path));
    }

    void requestsDuringOpeningAllSucceed()
    {
        QVERIFY(!QFileInfo::exists(m_path));
        // All made before the opening has had a chance to run.
        std::vector<QCoro::Task<QList<RecordMap>>> tasks;
        // All twenty are queued before the event loop runs, so each one waits for the same
        // opening.
        for (int i = 0; i < 20; ++i)
            tasks.push_back(DatabaseService().query(u"SELECT ? AS n, COUNT(*) AS tables FROM sqlite_master WHERE type = 'table'"_s, {i}));
        for (int i = 0; i < int(tasks.size()); ++i) {
            const QList<RecordMap> rows = TestSupport::await(std::move(tasks[i]));
            QCOMPARE(rows.first().value(u"n"_s), Value(i));
            // Each saw the finished schema, not a half-made one.
            QCOMPARE(rows.first().value(u"tables"_s), Value(6));
        }
    }

    void requestsKeepTheirOrder()
    {
        // Awaited first so that the log table exists before any of the queued tasks run.
        TestSupport::await(DatabaseService().execute(u"CREATE TABLE log (id INTEGER PRIMARY KEY, n INTEGER)"_s));
        QList<int> completed;
        QMap<int, qint64> seenByReads;
        std::vector<QCoro::Task<void>> tasks;
        const int count = 300;
        for (int i = 0; i < count; ++i) {
            // Each task is made in its own statement: g++ 12 destroys the captures of a lambda
            // built inside a co_await expression twice.
            auto work = [](int n, QList<int> *done, QMap<int, qint64> *seen) -> QCoro::Task<void> {
                // Indexes cycle through a transaction insert, a plain insert and a count read, so
                // writes of both kinds interleave with reads.
                if (n % 3 == 0) {
                    QCoro::Task<void> insert = DatabaseService().transaction<void>([n](SqlConnection &connection) {
                        connection.execute(u"INSERT INTO log (n) VALUES (?)"_s, {n});
                    });
                    co_await insert;
                } else if (n % 3 == 1) {
                    QCoro::Task<qint64> insert = DatabaseService().execute(u"INSERT INTO log (n) VALUES (?)"_s, {n});
                    co_await insert;
                } else {
                    QCoro::Task<QList<RecordMap>> read = DatabaseService().query(u"SELECT COUNT(*) AS c FROM log"_s);
                    const QList<RecordMap> rows = co_await read;
                    seen->insert(n, rows.first().value(u"c"_s).toInt());
                }
                done->append(n);
            };
            tasks.push_back(work(i, &completed, &seenByReads));
        }
        for (auto &task : tasks)
            TestSupport::await(std::move(task));

        QList<int> issued;
        QList<int> writes;
        for (int i = 0; i < count; ++i) {
            issued.append(i);
            if (i % 3 != 2)
                writes.append(i);
            else
                // A read sees exactly the writes made before it.
                QCOMPARE(seenByReads.value(i), qint64(i - i / 3));
        }
        // Coroutines record themselves as they finish, so equality with issue order means the
        // requests ran and completed one at a time in order.
        QCOMPARE(completed, issued);
        QList<int> stored;
        for (const RecordMap &row : query(u"SELECT n FROM log ORDER BY id"_s))
            stored.append(int(row.value(u"n"_s).toInt()));
        // Ordered by AUTOINCREMENT id, the stored values follow the order in which the inserts
        // ran.
        QCOMPARE(stored, writes);
    }

    void valuesKeepTheirKind_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("storedAs");
        QTest::addColumn<Value>("readBack");
        QTest::newRow("integer") << Value(5) << u"integer"_s << Value(5);
        // The number is 2^53 + 1, which a double cannot hold exactly; reading it back unchanged
        // shows that no conversion through double happens.
        QTest::newRow("large integer") << Value(qint64(9007199254740993)) << u"integer"_s << Value(qint64(9007199254740993));
        QTest::newRow("real") << Value(5.0) << u"real"_s << Value(5.0);
        QTest::newRow("text") << Value(u"Ёлка; DROP TABLE x"_s) << u"text"_s << Value(u"Ёлка; DROP TABLE x"_s);
        // An empty string must stay text and not become NULL.
        QTest::newRow("empty text") << Value(QString()) << u"text"_s << Value(QString());
        QTest::newRow("null") << Value() << u"null"_s << Value();
        // SQLite has no boolean type: true is stored as the integer 1 and read back that way.
        QTest::newRow("boolean") << Value(true) << u"integer"_s << Value(1);
    }
    void valuesKeepTheirKind()
    {
        QFETCH(Value, value);
        QFETCH(QString, storedAs);
        QFETCH(Value, readBack);
        // Each data row has its own file through init, so creating kinds again does not collide
        // with an earlier row.
        TestSupport::await(DatabaseService().execute(u"CREATE TABLE kinds (v)"_s));
        TestSupport::await(DatabaseService().execute(u"INSERT INTO kinds VALUES (?)"_s, {value}));
        const RecordMap row = query(u"SELECT v, typeof(v) AS t FROM kinds"_s).first();
        QCOMPARE(row.value(u"t"_s), Value(storedAs));
        QCOMPARE(row.value(u"v"_s), readBack);
    }

    void transactionRollsBackOnFailure()
    {
        TestSupport::await(DatabaseService().execute(u"CREATE TABLE t (v TEXT UNIQUE)"_s));
        const QString error = errorOf(DatabaseService().transaction<void>([](SqlConnection &connection) {
            connection.execute(u"INSERT INTO t VALUES ('first')"_s);
            connection.execute(u"INSERT INTO t VALUES ('first')"_s);
        }));
        QVERIFY2(error.contains(u"UNIQUE constraint failed: t.v"_s), qPrintable(error));
        // A count of zero means the first insert was rolled back as well, not only the failing
        // one.
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM t"_s), 0);
        // The connection is usable after the failure, outside any transaction.
        TestSupport::await(DatabaseService().execute(u"INSERT INTO t VALUES ('second')"_s));
        // Reopening the file shows that the later insert was committed rather than left in an open
        // transaction.
        TestSupport::await(DatabaseService::close());
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM t"_s), 1);
    }

    void statementErrorsCarrySqliteMessage()
    {
        const QString error = errorOf(DatabaseService().execute(u"SELECT * FROM no_such_table"_s));
        QVERIFY2(error.contains(u"no such table: no_such_table"_s), qPrintable(error));
        // Two values for one placeholder must fail rather than the extra value being silently
        // dropped.
        const QString wrongCount = errorOf(DatabaseService().execute(u"SELECT ?"_s, {1, 2}));
        QVERIFY2(!wrongCount.isEmpty(), "a parameter count mismatch must fail");
    }

    void quittingStopsTheWorker()
    {
        TestSupport::await(DatabaseService().execute(u"CREATE TABLE kept (v INTEGER)"_s));
        QVERIFY(databaseThreadRunning());
        // Queued so that quit takes effect inside the event loop started on the next line, which
        // then returns.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        // The system thread lingers a moment after the worker has finished its last request.
        QTRY_VERIFY(!databaseThreadRunning());
        // The service opens again after the quit, and the table created before it is still there.
        QCOMPARE(columnsOf(u"kept"_s).size(), 1);
    }

    void shutdownStopsAndRestarts()
    {
        TestSupport::await(DatabaseService().execute(u"CREATE TABLE kept (v INTEGER)"_s));
        TestSupport::await(DatabaseService().execute(u"INSERT INTO kept VALUES (?)"_s, {7}));
        DatabaseService::shutdown();
        // A second shutdown in a row must do nothing harmful.
        DatabaseService::shutdown();
        // The next request reopens the file and finds the value committed before the shutdown.
        QCOMPARE(scalar(u"SELECT v FROM kept"_s), 7);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseService)
#include "tst_database_service.moc"
