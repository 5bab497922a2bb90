// Deleting from the address base: a group of 100k addresses with or without its addresses,
// and clearing the whole base. Half of the group's addresses also belong to a second group,
// so every deleted address has membership rows elsewhere to remove as well.
#include "database_bench.h"
#include "test_support.h"
#include "data/email_group_dao.h"
#include "models/email_group.h"
#include "data/sqlite/database_service.h"
#include "data/sqlite/sql_connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <benchmark/benchmark.h>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

constexpr int addressCount = 100000;

QCoro::Task<void> drain(QCoro::AsyncGenerator<RecordMap> stream)
{
    auto it = co_await stream.begin();
    while (it != stream.end())
        co_await ++it;
}

qint64 addGroup(const QString &name)
{
    EmailGroup group;
    group.name = name;
    return TestSupport::await(EmailGroupDao().insertEmailGroup(group)).id.value_or(0);
}

QString g_path;

// A fresh file with the big group and a second group sharing half of its addresses; the
// big group's id.
qint64 prepareBase()
{
    TestSupport::await(DatabaseService::close());
    g_path = DatabaseBench::nextFile();
    DatabaseService::setPathForTesting(g_path);
    QStringList all;
    QStringList half;
    all.reserve(addressCount);
    for (int i = 0; i < addressCount; ++i) {
        all.append(u"recipient.%1@mail%2.example.com"_s.arg(i).arg(i % 97));
        if (i % 2 == 0)
            half.append(all.last());
    }
    const qint64 big = addGroup(u"Большая"_s);
    const qint64 other = addGroup(u"Другая"_s);
    TestSupport::await(drain(EmailGroupDao().importEmailsToGroup(all, big)));
    TestSupport::await(drain(EmailGroupDao().importEmailsToGroup(half, other)));
    return big;
}

void runDelete(benchmark::State &state, bool withAddresses)
{
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 group = prepareBase();
        state.ResumeTiming();

        TestSupport::await(EmailGroupDao().deleteEmailGroup(group, withAddresses));

        state.PauseTiming();
        const qint64 left = TestSupport::await(EmailGroupDao().getAllEmailAddresses()).size();
        if (left != (withAddresses ? 0 : addressCount))
            state.SkipWithError("the base does not hold what the deletion should have left");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * addressCount);
}

void BM_DeleteGroupWithAddresses(benchmark::State &state) { runDelete(state, true); }
void BM_DeleteGroupOnly(benchmark::State &state) { runDelete(state, false); }

void BM_ClearAllAddresses(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepareBase();
        state.ResumeTiming();
        TestSupport::await(EmailGroupDao().clearAllEmailAddresses());
    }
    state.SetItemsProcessed(state.iterations() * addressCount);
}

// The same deletion as one statement on a connection of its own, without slices or
// progress: what the database itself needs.
void BM_PlainDeleteStatement(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 group = prepareBase();
        TestSupport::await(DatabaseService::close());
        SqlConnection connection(g_path);
        connection.execute(u"PRAGMA foreign_keys = ON"_s);
        state.ResumeTiming();
        connection.transaction([&] {
            connection.execute(u"DELETE FROM email_addresses WHERE id IN "
                               "(SELECT emailId FROM email_group_members WHERE groupId = ?)"_s,
                               {group});
            connection.execute(u"DELETE FROM email_groups WHERE id = ?"_s, {group});
        });
    }
    state.SetItemsProcessed(state.iterations() * addressCount);
}

BENCHMARK(BM_PlainDeleteStatement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DeleteGroupWithAddresses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DeleteGroupOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ClearAllAddresses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv) { return DatabaseBench::run(argc, argv); }
