// A send's check of its recipients against the do-not-write lists: 100k recipients against
// 100k unsubscribe and bad-address rows plus 10k blacklisted addresses, read from a real
// address database once per run, next to the per-recipient query it replaced (a full scan of
// the table per recipient, measured on a slice and scaled in the counter).
#include "database_bench.h"
#include "test_support.h"
#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "models/unsubscribe.h"
#include "data/sqlite/database_service.h"
#include "services/unsubscribe/do_not_write_filter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRecipients = 100000;
constexpr int kListed = 100000;
constexpr int kBlacklisted = 10000;
constexpr int kQuerySlice = 200;

QStringList recipients()
{
    QStringList list;
    list.reserve(kRecipients);
    // Every second recipient is listed, written in capitals as a pasted list may have it.
    for (int i = 0; i < kRecipients; ++i)
        list.append(i % 2 ? u"Recipient.%1@Mail.Example.COM"_s.arg(i) : u"other.%1@mail.example.com"_s.arg(i));
    return list;
}

void fillDatabase(const QString &path)
{
    DatabaseService::setPathForTesting(path);
    QList<Unsubscribe> rows;
    rows.reserve(kListed);
    for (int i = 0; i < kListed; ++i) {
        Unsubscribe row;
        row.email = u"recipient.%1@mail.example.com"_s.arg(i);
        if (i % 3 == 0)
            row.campaignId = -1;
        rows.append(row);
    }
    TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes(rows));
    TestSupport::await(DatabaseService().execute(
        u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
        "INSERT INTO email_addresses (email, is_valid, is_blacklisted) "
        "SELECT 'blocked.' || i || '@mail.example.com', 1, 1 FROM n"_s.arg(kBlacklisted)));
}

void BM_FilterLoadedOncePerRun(benchmark::State &state)
{
    const QStringList list = recipients();
    qint64 skipped = 0;
    for (auto _ : state) {
        const DoNotWriteFilter filter = TestSupport::await(DoNotWriteFilter::load());
        skipped = 0;
        for (const QString &email : list)
            skipped += filter.verdict(email) != DoNotWriteFilter::Verdict::Send;
    }
    if (skipped != kRecipients / 2)
        state.SkipWithError("wrong number of listed recipients");
    state.SetItemsProcessed(state.iterations() * kRecipients);
}

void BM_QueryPerRecipient(benchmark::State &state)
{
    const QStringList list = recipients().mid(0, kQuerySlice);
    for (auto _ : state) {
        for (const QString &email : list)
            benchmark::DoNotOptimize(TestSupport::await(UnsubscribeDao().isEmailUnsubscribed(email)));
    }
    state.SetItemsProcessed(state.iterations() * kQuerySlice);
    // Seconds that 100k recipients would take at this pace.
    state.counters["s_for_100k"] = benchmark::Counter(double(state.iterations()) * kQuerySlice / kRecipients,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FilterLoadedOncePerRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_QueryPerRecipient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return DatabaseBench::run(argc, argv, [](QTemporaryDir &dir) { fillDatabase(dir.filePath(u"lists.db"_s)); });
}
