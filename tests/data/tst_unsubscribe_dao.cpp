/*
 * Tests the unsubscribe store against its own SQLite file for each test. `init` closes the
 * database and points it at a new numbered file in a temporary directory, so no test sees
 * another's rows. Small helpers build entries, insert them through the DAO and render the list as
 * "email campaign" strings for comparison. The tests check that addresses match whatever their
 * letter case or surrounding blanks, that the list runs newest first, that a batch either lands
 * whole or not at all, and that lookups and deletes by id behave as expected.
 */
#include "data/unsubscribe_dao.h"
#include "models/unsubscribe.h"
#include "platform/app_error.h"
#include "data/sqlite/database_service.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// `campaignId` and `createdAt` stay unset unless passed, so most tests give only an address.
Unsubscribe entry(const QString &email, std::optional<qint64> campaignId = {}, std::optional<QString> createdAt = {})
{
    Unsubscribe unsubscribe;
    unsubscribe.email = email;
    unsubscribe.campaignId = campaignId;
    unsubscribe.createdAt = createdAt;
    return unsubscribe;
}

// Returns the DAO's result for one insert: the new row id, or 0 when the address is already
// listed.
qint64 insert(const Unsubscribe &unsubscribe) { return TestSupport::await(UnsubscribeDao().insertUnsubscribe(unsubscribe)); }

// "email campaign" per row, newest first as the list gives them.
QStringList listed()
{
    QStringList rows;
    for (const Unsubscribe &row : TestSupport::await(UnsubscribeDao().getAllUnsubscribes()))
        rows.append(row.email + u' ' + (row.campaignId ? QString::number(*row.campaignId) : u"-"_s));
    return rows;
}

} // namespace

class TestUnsubscribeDao : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Incremented by each `init`, giving unsubscribes-1.db, unsubscribes-2.db and so on, so every
    // test starts on an empty file.
    int m_file = 0;

private slots:
    void init()
    {
        // Closed before the path changes, so the following calls use the new file rather than the
        // one left open by the previous test.
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(m_dir.filePath(u"unsubscribes-%1.db"_s.arg(++m_file)));
    }

    void insertGivesIdOrZero()
    {
        const qint64 first = insert(entry(u"a@example.com"_s, 3, u"2025-03-01T14:05:09.407"_s));
        const qint64 second = insert(entry(u"b@example.com"_s));
        QVERIFY(first > 0 && second > first);
        // Listed already: 0, not the id SQLite still reports from the insert before.
        QCOMPARE(insert(entry(u"a@example.com"_s, 9)), 0);
        // In another letter case or with blanks it is the same address.
        QCOMPARE(insert(entry(u"A@Example.com"_s)), 0);
        QCOMPARE(insert(entry(u" a@example.com "_s)), 0);
        // After two refused duplicates, a new address still gets an id past the second one.
        QVERIFY(insert(entry(u"c@example.com"_s)) > second);

        // The stored row keeps the first insert's campaign 3 and stamp, not the refused insert's
        // 9.
        const std::optional<Unsubscribe> stored = TestSupport::await(UnsubscribeDao().getUnsubscribeByEmail(u"a@example.com"_s));
        QVERIFY(stored);
        QCOMPARE(stored->id, std::optional<qint64>(first));
        QCOMPARE(stored->campaignId, std::optional<qint64>(3));
        QCOMPARE(stored->createdAt, std::optional<QString>(u"2025-03-01T14:05:09.407"_s));
    }

    void listIsNewestFirst()
    {
        insert(entry(u"first@example.com"_s, 1));
        insert(entry(u"second@example.com"_s));
        // A campaign of -1 is listed like any other number; the last inserted comes first.
        insert(entry(u"third@example.com"_s, -1));
        QCOMPARE(listed(), (QStringList{u"third@example.com -1"_s, u"second@example.com -"_s, u"first@example.com 1"_s}));
    }

    void batchKeepsListOrderAndSkipsListed()
    {
        insert(entry(u"old@example.com"_s, 5));
        TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes(
            {entry(u"one@example.com"_s, -1), entry(u"OLD@example.com"_s, -1), entry(u"two@example.com"_s),
             entry(u"One@Example.com"_s, 8), entry(u"three@example.com"_s, -1)}));
        QCOMPARE(listed(), (QStringList{u"three@example.com -1"_s, u"two@example.com -"_s, u"one@example.com -1"_s,
                                        u"old@example.com 5"_s}));
        // An empty batch adds nothing and raises no error.
        TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes({}));
        QCOMPARE(listed().size(), 4);
    }

    void failedBatchLeavesNothing()
    {
        // The trigger aborts the third of four inserts. An empty list afterwards shows the first
        // two were rolled back along with it.
        TestSupport::await(DatabaseService().execute(
            u"CREATE TRIGGER refuse BEFORE INSERT ON unsubscribes WHEN NEW.email = 'bad@example.com' "
            "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END"_s));
        QString error;
        try {
            TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes(
                {entry(u"one@example.com"_s), entry(u"two@example.com"_s), entry(u"bad@example.com"_s), entry(u"three@example.com"_s)}));
        } catch (const AppError &failure) {
            error = failure.message();
        }
        QVERIFY2(error.contains(u"refused by the file"_s), qPrintable(error));
        QCOMPARE(listed(), QStringList());
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("unsubscribed");
        QTest::addColumn<std::optional<qint64>>("campaignId");
        QTest::newRow("from a campaign") << u"campaign@example.com"_s << true << std::optional<qint64>(7);
        QTest::newRow("bad-address entry") << u"bounced@example.com"_s << true << std::optional<qint64>(-1);
        QTest::newRow("from the service, no campaign") << u"service@example.com"_s << true << std::optional<qint64>();
        QTest::newRow("other letter case") << u"Campaign@EXAMPLE.com"_s << true << std::optional<qint64>(7);
        QTest::newRow("blanks around") << u" service@example.com\t"_s << true << std::optional<qint64>();
        // Cyrillic capitals fold to match the mixed-case entry inserted below.
        QTest::newRow("letters outside ASCII fold too") << u"ПОЧТА@пример.рф"_s << true << std::optional<qint64>(2);
        QTest::newRow("not listed") << u"nobody@example.com"_s << false << std::optional<qint64>();
        // Read as a LIKE pattern, "%" would match any listed address; here it must match only
        // itself, so nothing is found.
        QTest::newRow("pattern characters are plain text") << u"%@example.com"_s << false << std::optional<qint64>();
    }
    void lookups()
    {
        QFETCH(QString, email);
        QFETCH(bool, unsubscribed);
        QFETCH(std::optional<qint64>, campaignId);
        insert(entry(u"campaign@example.com"_s, 7));
        insert(entry(u"bounced@example.com"_s, -1));
        insert(entry(u"service@example.com"_s));
        insert(entry(u"почта@Пример.рф"_s, 2));
        QCOMPARE(TestSupport::await(UnsubscribeDao().isEmailUnsubscribed(email)), unsubscribed);
        QCOMPARE(TestSupport::await(UnsubscribeDao().getUnsubscribeByEmail(email)).has_value(), unsubscribed);
        QCOMPARE(TestSupport::await(UnsubscribeDao().getCampaignIdForEmail(email)), campaignId);
    }

    void deleteById()
    {
        const qint64 id = insert(entry(u"a@example.com"_s));
        insert(entry(u"b@example.com"_s));
        // Returns the number of rows removed: 1 the first time, 0 for the id already gone.
        QCOMPARE(TestSupport::await(UnsubscribeDao().deleteUnsubscribe(id)), 1);
        QCOMPARE(TestSupport::await(UnsubscribeDao().deleteUnsubscribe(id)), 0);
        QCOMPARE(listed(), QStringList{u"b@example.com -"_s});
        // Deleted, the address can be listed again.
        QVERIFY(insert(entry(u"a@example.com"_s)) > id);
    }
};

QTEST_GUILESS_MAIN(TestUnsubscribeDao)
#include "tst_unsubscribe_dao.moc"
