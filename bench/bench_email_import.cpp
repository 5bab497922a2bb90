// Address import against a plain loop of prepared inserts in one transaction, on the same
// disk in the same run. Rates are rows per second of wall time: the import works on the
// database thread while the main thread waits for its events.
#include "database_bench.h"
#include "test_support.h"
#include "data/email_group_dao.h"
#include "models/email_group.h"
#include "data/sqlite/database_service.h"
#include "data/sqlite/sql_connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>

#include <benchmark/benchmark.h>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// The size of the address list, and also the count the import must report as added for the run to
// count.
constexpr int addressCount = 100000;

QStringList addresses()
{
    QStringList list;
    list.reserve(addressCount);
    for (int i = 0; i < addressCount; ++i)
        list.append(u"recipient.%1@mail%2.example.com"_s.arg(i).arg(i % 97));
    return list;
}

// Runs the import stream to its end, since the import only gets through every address if the
// generator is driven forward. Counts the rows whose "added" field is true.
QCoro::Task<qint64> drain(QCoro::AsyncGenerator<RecordMap> stream)
{
    qint64 added = 0;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if ((*it).value(u"added"_s) == Value(true))
            ++added;
        co_await ++it;
    }
    co_return added;
}

void runImport(benchmark::State &state, bool intoGroup)
{
    const QStringList list = addresses();
    for (auto _ : state) {
        state.PauseTiming();
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(DatabaseBench::nextFile());
        std::optional<qint64> groupId;
        if (intoGroup) {
            EmailGroup group;
            group.name = u"Бенчмарк"_s;
            groupId = TestSupport::await(EmailGroupDao().insertEmailGroup(group)).id;
        } else {
            // Without a group, the database is still opened here while timing is paused, so the
            // timed part holds only the import.
            TestSupport::await(DatabaseService().database());
        }
        state.ResumeTiming();

        const qint64 added = TestSupport::await(drain(EmailGroupDao().importEmailsToGroup(list, groupId)));
        // The file is fresh and every address is distinct, so any count below 100000 means some
        // rows were not stored.
        if (added != addressCount)
            state.SkipWithError("not every address was added");
    }
    state.SetItemsProcessed(state.iterations() * addressCount);
}

// The baseline: the same three tables written by hand on a connection of its own, filled by
// prepared statements.
void runPlainLoop(benchmark::State &state, bool withMembership)
{
    const QStringList list = addresses();
    for (auto _ : state) {
        state.PauseTiming();
        SqlConnection connection(DatabaseBench::nextFile());
        connection.execute(u"PRAGMA foreign_keys = ON"_s);
        connection.execute(u"CREATE TABLE email_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, "
                           "description TEXT, created_at TEXT, updated_at TEXT)"_s);
        connection.execute(u"CREATE TABLE email_addresses (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, "
                           "is_valid INTEGER DEFAULT 1, is_blacklisted INTEGER DEFAULT 0, last_checked TEXT, "
                           "created_at TEXT, updated_at TEXT)"_s);
        connection.execute(u"CREATE TABLE email_group_members (groupId INTEGER, emailId INTEGER, PRIMARY KEY (groupId, emailId), "
                           "FOREIGN KEY (groupId) REFERENCES email_groups(id) ON DELETE CASCADE, "
                           "FOREIGN KEY (emailId) REFERENCES email_addresses(id) ON DELETE CASCADE)"_s);
        // This is the first row in a fresh AUTOINCREMENT table, so it gets id 1, which the
        // membership insert binds as its groupId.
        connection.execute(u"INSERT INTO email_groups (name) VALUES ('plain')"_s);
        // A fixed timestamp keeps time formatting out of the baseline loop.
        const QByteArray stamp = QByteArrayLiteral("2025-03-01T14:05:09.407215");
        state.ResumeTiming();

        // One transaction wraps all 100k inserts, so the file is committed once rather than once
        // per row.
        connection.transaction([&] {
            SqlStatement insert =
                connection.prepare(u"INSERT OR IGNORE INTO email_addresses (email, created_at, updated_at) VALUES (?, ?, ?)"_s);
            SqlStatement member = connection.prepare(u"INSERT OR IGNORE INTO email_group_members (groupId, emailId) VALUES (?, ?)"_s);
            for (const QString &email : list) {
                insert.reset();
                insert.bindText(1, email.toUtf8());
                insert.bindText(2, stamp);
                insert.bindText(3, stamp);
                insert.step();
                if (withMembership) {
                    member.reset();
                    member.bindInt(1, 1);
                    // Every address is new, so each insert adds a row and lastInsertRowId is that
                    // address's id.
                    member.bindInt(2, connection.lastInsertRowId());
                    member.step();
                }
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * addressCount);
}

void BM_ImportIntoGroup(benchmark::State &state) { runImport(state, true); }
void BM_ImportWithoutGroup(benchmark::State &state) { runImport(state, false); }
void BM_PlainLoopAddresses(benchmark::State &state) { runPlainLoop(state, false); }
void BM_PlainLoopAddressesAndMembership(benchmark::State &state) { runPlainLoop(state, true); }

// Wall time is used for every figure because the import's work runs on the database thread.
BENCHMARK(BM_PlainLoopAddresses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainLoopAddressesAndMembership)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportWithoutGroup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportIntoGroup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv) { return DatabaseBench::run(argc, argv); }
