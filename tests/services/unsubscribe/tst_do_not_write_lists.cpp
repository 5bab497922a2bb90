/*
 * Checks DoNotWriteLists against a fresh SQLite file per test: loading and splitting stored rows,
 * filtering, address checks, blacklist changes, bad-address import from text and files, entry
 * removal and syncing from a server answer. Rows are seeded through UnsubscribeDao and
 * EmailGroupDao, the service call is awaited with TestSupport::await, and results are read back
 * through the DAOs. Clock::setNowForTesting pins the current time, so written timestamps can be
 * compared as exact text. Sync tests start a peer with a canned status and body before calling the
 * service.
 */
#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "data/sqlite/database_service.h"
#include "services/unsubscribe/do_not_write_lists.h"

#include "peer_process.h"
#include "test_support.h"
#include "unsubscribe_peer.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

// Builds an unsubscribe row with a fixed creation time. With no campaign given, campaignId stays
// empty and storedUnsubscribes prints "-" for it; campaign -1 is what load reports as a bad
// address.
Unsubscribe entry(const QString &email, std::optional<qint64> campaignId = {})
{
    Unsubscribe row;
    row.email = email;
    row.campaignId = campaignId;
    row.createdAt = u"2025-01-01T10:00:00.000"_s;
    return row;
}

// Builds an address row with a fixed creation time; isValid keeps the struct's default unless a
// test sets it.
EmailAddress address(const QString &email, bool blacklisted)
{
    EmailAddress row;
    row.email = email;
    row.isBlacklisted = blacklisted;
    row.createdAt = u"2025-01-01T10:00:00.000"_s;
    return row;
}

// "email campaign" per stored row, highest id first; "-" for no campaign.
QStringList storedUnsubscribes()
{
    QStringList rows;
    for (const Unsubscribe &row : TestSupport::await(UnsubscribeDao().getAllUnsubscribes()))
        rows.append(row.email + u' ' + (row.campaignId ? QString::number(*row.campaignId) : u"-"_s));
    return rows;
}

QStringList emails(const QList<Unsubscribe> &rows)
{
    QStringList result;
    for (const Unsubscribe &row : rows)
        result.append(row.email);
    return result;
}

QStringList emails(const QList<EmailAddress> &rows)
{
    QStringList result;
    for (const EmailAddress &row : rows)
        result.append(row.email);
    return result;
}

// Local wall-clock time with the given minute and fixed seconds and milliseconds, turned into
// epoch milliseconds for the test clock. Services store it as local ISO text with milliseconds, so
// moment(5) is expected back as a string ending in "T14:05:09.407".
Clock::TimePoint moment(int minute)
{
    const QDateTime local(QDate(2025, 3, 1), QTime(14, minute, 9, 407));
    return Clock::TimePoint(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

} // namespace

class TestDoNotWriteLists : public QObject {
    Q_OBJECT

private:
    // One temporary directory serves the whole test case, and m_file numbers the database files
    // inside it so each test gets its own.
    QTemporaryDir m_dir;
    int m_file = 0;

private slots:
    // Runs before each test function and each data row, so every row starts with an empty database
    // file (lists-1.db, lists-2.db, ...) and no pinned clock. The open database is closed before
    // the path is changed.
    void init()
    {
        Clock::setNowForTesting({});
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(m_dir.filePath(u"lists-%1.db"_s.arg(++m_file)));
    }

    // Leaves no pinned clock behind for whatever runs after this test case.
    void cleanupTestCase() { Clock::setNowForTesting({}); }

    // Campaign -1 marks a bad address, and every other value, including 0 and none, counts as an
    // unsubscribe. Both unsubscribe lists come back in reverse insertion order, while blacklisted
    // addresses keep insertion order and the unflagged one is left out.
    void loadSplitsTheThreeLists()
    {
        const UnsubscribeDao unsubscribes;
        for (const Unsubscribe &row : {entry(u"u1@example.com"_s, 4), entry(u"bad1@example.com"_s, -1),
                                       entry(u"service@example.com"_s), entry(u"bad2@example.com"_s, -1),
                                       entry(u"zero@example.com"_s, 0)})
            TestSupport::await(unsubscribes.insertUnsubscribe(row));
        const EmailGroupDao addresses;
        for (const EmailAddress &row : {address(u"b1@example.com"_s, true), address(u"plain@example.com"_s, false),
                                        address(u"b2@example.com"_s, true)})
            TestSupport::await(addresses.insertEmailAddress(row));

        const DoNotWriteLists::Lists lists = TestSupport::await(DoNotWriteLists::load());
        QCOMPARE(emails(lists.unsubscribes),
                 (QStringList{u"zero@example.com"_s, u"service@example.com"_s, u"u1@example.com"_s}));
        QCOMPARE(emails(lists.badEmails), (QStringList{u"bad2@example.com"_s, u"bad1@example.com"_s}));
        QCOMPARE(emails(lists.blacklisted), (QStringList{u"b1@example.com"_s, u"b2@example.com"_s}));
    }

    // filtered does a case-insensitive substring match on the address, and an empty query keeps
    // every row; the same rows go through both overloads.
    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{u"anna@mail.ru"_s, u"Boris@Example.com"_s, u"info@anna-shop.ru"_s};
        QTest::newRow("empty query keeps all") << QString() << all;
        QTest::newRow("capital letters find small ones") << u"ANNA"_s
                                                         << QStringList{u"anna@mail.ru"_s, u"info@anna-shop.ru"_s};
        QTest::newRow("small letters find capital ones") << u"boris@ex"_s << QStringList{u"Boris@Example.com"_s};
        QTest::newRow("partial domain") << u".ru"_s << QStringList{u"anna@mail.ru"_s, u"info@anna-shop.ru"_s};
        QTest::newRow("nothing matches") << u"zzz"_s << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QList<Unsubscribe> entries;
        QList<EmailAddress> addresses;
        for (const QString &email : {u"anna@mail.ru"_s, u"Boris@Example.com"_s, u"info@anna-shop.ru"_s}) {
            entries.append(entry(email));
            addresses.append(address(email, true));
        }
        QCOMPARE(emails(DoNotWriteLists::filtered(entries, query)), expected);
        QCOMPARE(emails(DoNotWriteLists::filtered(addresses, query)), expected);
    }

    // checkAddress returns an empty string for an accepted address and an error text otherwise. It
    // only asks for a non-empty text with an '@', so a bare "@" passes.
    void checkAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << u"Email адрес обязателен"_s;
        QTest::newRow("no at sign") << u"user.example.com"_s << u"Неверный формат email адреса"_s;
        QTest::newRow("valid") << u"user@example.com"_s << QString();
        QTest::newRow("bare at sign passes") << u"@"_s << QString();
    }

    void checkAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DoNotWriteLists::checkAddress(text), expected);
    }

    // A new address is stored flagged and valid, with createdAt and lastChecked both set to the
    // pinned time and updatedAt left empty.
    void addToBlacklistStoresANewRow()
    {
        Clock::setNowForTesting([] { return moment(5); });
        TestSupport::await(DoNotWriteLists::addToBlacklist(u"new@example.com"_s));
        const std::optional<EmailAddress> stored =
            TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"new@example.com"_s));
        QVERIFY(stored);
        QVERIFY(stored->isBlacklisted);
        QVERIFY(stored->isValid);
        QCOMPARE(stored->lastChecked, std::optional<QString>(u"2025-03-01T14:05:09.407"_s));
        QCOMPARE(stored->createdAt, stored->lastChecked);
        QCOMPARE(stored->updatedAt, std::nullopt);
    }

    // For a row already stored, the flag is set and lastChecked and updatedAt take the pinned
    // time, while isValid stays false and createdAt keeps its seeded value.
    void addToBlacklistFlagsTheExistingRow()
    {
        EmailAddress existing = address(u"known@example.com"_s, false);
        existing.isValid = false;
        TestSupport::await(EmailGroupDao().insertEmailAddress(existing));
        Clock::setNowForTesting([] { return moment(7); });
        TestSupport::await(DoNotWriteLists::addToBlacklist(u"known@example.com"_s));
        // Another letter case is the same address: its row is flagged, no second row appears.
        TestSupport::await(DoNotWriteLists::addToBlacklist(u"Known@Example.com"_s));

        const QList<EmailAddress> all = TestSupport::await(EmailGroupDao().getAllEmailAddresses());
        QCOMPARE(emails(all), QStringList{u"known@example.com"_s});
        const EmailAddress &updated = all[0];
        QVERIFY(updated.isBlacklisted);
        QVERIFY(!updated.isValid);
        QCOMPARE(updated.createdAt, std::optional<QString>(u"2025-01-01T10:00:00.000"_s));
        QCOMPARE(updated.lastChecked, std::optional<QString>(u"2025-03-01T14:07:09.407"_s));
        QCOMPARE(updated.updatedAt, std::optional<QString>(u"2025-03-01T14:07:09.407"_s));
    }

    // Unflagging keeps the row and moves lastChecked to the pinned time, but unlike flagging it
    // leaves updatedAt at its earlier value. The row then no longer shows in load's blacklisted
    // list. The id returned by the insert is put on the row before the call.
    void removeFromBlacklistKeepsTheRow()
    {
        EmailAddress existing = address(u"listed@example.com"_s, true);
        existing.updatedAt = u"2025-02-02T08:00:00.000"_s;
        existing.id = TestSupport::await(EmailGroupDao().insertEmailAddress(existing));
        Clock::setNowForTesting([] { return moment(9); });
        TestSupport::await(DoNotWriteLists::removeFromBlacklist(existing));

        const std::optional<EmailAddress> stored =
            TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"listed@example.com"_s));
        QVERIFY(stored);
        QVERIFY(!stored->isBlacklisted);
        QCOMPARE(stored->lastChecked, std::optional<QString>(u"2025-03-01T14:09:09.407"_s));
        QCOMPARE(stored->updatedAt, std::optional<QString>(u"2025-02-02T08:00:00.000"_s));
        QVERIFY(TestSupport::await(DoNotWriteLists::load()).blacklisted.isEmpty());
    }

    // An address already stored with campaign 3 is not turned into a bad address, and adding the
    // same bad address twice still leaves a single -1 row.
    void addBadEmailKeepsAListedRow()
    {
        TestSupport::await(UnsubscribeDao().insertUnsubscribe(entry(u"unsub@example.com"_s, 3)));
        TestSupport::await(DoNotWriteLists::addBadEmail(u"unsub@example.com"_s));
        TestSupport::await(DoNotWriteLists::addBadEmail(u"bad@example.com"_s));
        TestSupport::await(DoNotWriteLists::addBadEmail(u"bad@example.com"_s));
        QCOMPARE(storedUnsubscribes(), (QStringList{u"bad@example.com -1"_s, u"unsub@example.com 3"_s}));
    }

    // Text is split into lines, CR LF included, and each line is trimmed; empty lines and lines
    // with no '@' are dropped. A line is kept whole, so a CSV line stays one entry, and no repeats
    // are removed, whatever their letter case.
    void badEmailEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one per line") << u"a@example.com\nb@example.com"_s
                                      << QStringList{u"a@example.com"_s, u"b@example.com"_s};
        QTest::newRow("blanks, empty lines and lines without at sign")
            << u"  a@example.com \n\n   \nnot an address\n\tb@example.com\t\n"_s
            << QStringList{u"a@example.com"_s, u"b@example.com"_s};
        QTest::newRow("CR LF line ends") << u"a@example.com\r\nb@example.com\r\n"_s
                                         << QStringList{u"a@example.com"_s, u"b@example.com"_s};
        QTest::newRow("CSV line taken whole") << u"ООО Ромашка,info@romashka.ru,Москва\nname,phone"_s
                                              << QStringList{u"ООО Ромашка,info@romashka.ru,Москва"_s};
        QTest::newRow("repeats and letter case kept") << u"A@example.com\na@example.com\nA@example.com"_s
                                                      << QStringList{u"A@example.com"_s, u"a@example.com"_s,
                                                                     u"A@example.com"_s};
        QTest::newRow("nothing usable") << u"\n  \nno at sign here\n"_s << QStringList{};
    }

    void badEmailEntries()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        Clock::setNowForTesting([] { return moment(11); });
        const QList<Unsubscribe> entries = DoNotWriteLists::badEmailEntries(text);
        QCOMPARE(emails(entries), expected);
        // Entries are built, not stored: each has campaign -1, createdAt at the pinned time and no
        // id.
        for (const Unsubscribe &row : entries) {
            QCOMPARE(row.campaignId, std::optional<qint64>(-1));
            QCOMPARE(row.createdAt, std::optional<QString>(u"2025-03-01T14:11:09.407"_s));
            QCOMPARE(row.id, std::nullopt);
        }
    }

    // readBadEmailFile decodes the bytes as UTF-8 and drops a leading byte order mark. Its text
    // then goes through badEmailEntries, which leaves out the CSV header line only because it has
    // no '@'.
    void readBadEmailFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("txt") << u"list.txt"_s << QByteArray("a@example.com\nb@example.com\n")
                             << QStringList{u"a@example.com"_s, u"b@example.com"_s};
        QTest::newRow("csv with fields") << u"list.csv"_s << QByteArray("email,name\r\nc@example.com,Иван\r\n")
                                         << QStringList{u"c@example.com,Иван"_s};
        QTest::newRow("byte order mark") << u"bom.txt"_s << QByteArray("\xEF\xBB\xBF" "first@example.com\r\nsecond@example.com")
                                         << QStringList{u"first@example.com"_s, u"second@example.com"_s};
        QTest::newRow("UTF-8 address") << u"utf8.txt"_s << QByteArray("почта@пример.рф\n")
                                       << QStringList{u"почта@пример.рф"_s};
        QTest::newRow("empty file") << u"empty.txt"_s << QByteArray() << QStringList{};
    }

    void readBadEmailFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        const QString path = m_dir.filePath(name);
        TestSupport::writeFile(path, content);
        QCOMPARE(emails(DoNotWriteLists::badEmailEntries(DoNotWriteLists::readBadEmailFile(path))), expected);
    }

    // A file that cannot be opened throws AppError, whose message starts with the path followed by
    // ": ".
    void unreadableFileNamesIt()
    {
        const QString path = m_dir.filePath(u"missing.txt"_s);
        try {
            DoNotWriteLists::readBadEmailFile(path);
            QFAIL("a missing file was read");
        } catch (const AppError &error) {
            QVERIFY2(error.message().startsWith(path + u": "_s), qPrintable(error.message()));
        }
    }

    void insertBadEmailsInOneGo()
    {
        TestSupport::await(UnsubscribeDao().insertUnsubscribe(entry(u"unsub@example.com"_s, 2)));
        const QList<Unsubscribe> entries =
            DoNotWriteLists::badEmailEntries(u"x@example.com\nunsub@example.com\nx@example.com\ny@example.com"_s);
        TestSupport::await(DoNotWriteLists::insertBadEmails(entries));
        QCOMPARE(storedUnsubscribes(),
                 (QStringList{u"y@example.com -1"_s, u"x@example.com -1"_s, u"unsub@example.com 2"_s}));
    }

    void removeEntry()
    {
        const qint64 id = TestSupport::await(UnsubscribeDao().insertUnsubscribe(entry(u"gone@example.com"_s, -1)));
        TestSupport::await(UnsubscribeDao().insertUnsubscribe(entry(u"stays@example.com"_s, 5)));
        Unsubscribe stored = entry(u"gone@example.com"_s, -1);
        stored.id = id;
        TestSupport::await(DoNotWriteLists::removeEntry(stored));
        QCOMPARE(storedUnsubscribes(), QStringList{u"stays@example.com 5"_s});

        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::await(DoNotWriteLists::removeEntry(entry(u"stays@example.com"_s, 5))));
        QCOMPARE(storedUnsubscribes(), QStringList{u"stays@example.com 5"_s});
    }

    // body is the server's JSON array, whose items are addresses given as strings or as objects
    // with "email"; they are trimmed and kept only with an '@'. An address already stored as
    // unsubscribe or bad, or repeated in the answer in any letter case, is not added again, and
    // the first spelling wins. expectedAdded is the number of new rows, which carry no campaign.
    void sync_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expectedRows");
        QTest::addColumn<int>("expectedAdded");
        // Stored before each row: "known@example.com" unsubscribed from campaign 4 and the bad
        // address "bad@example.com".
        QTest::newRow("texts") << uR"(["a@example.com", "b@example.com"])"_s
                               << QStringList{u"b@example.com -"_s, u"a@example.com -"_s} << 2;
        QTest::newRow("objects read like texts") << uR"([{"email": "a@example.com"}, {"email": "b@example.com"}])"_s
                                                 << QStringList{u"b@example.com -"_s, u"a@example.com -"_s} << 2;
        QTest::newRow("an address twice is one row") << uR"(["a@example.com", "a@example.com"])"_s
                                                     << QStringList{u"a@example.com -"_s} << 1;
        QTest::newRow("a bad address stays one")
            << uR"(["bad@example.com", "c@example.com"])"_s << QStringList{u"c@example.com -"_s} << 1;
        QTest::newRow("a known unsubscribe is skipped") << uR"(["known@example.com"])"_s << QStringList{} << 0;
        QTest::newRow("a known unsubscribe in another letter case is skipped")
            << uR"(["Known@Example.COM", " KNOWN@example.com "])"_s << QStringList{} << 0;
        QTest::newRow("an address twice in two letter cases is one row")
            << uR"(["New@example.com", "new@EXAMPLE.com"])"_s << QStringList{u"New@example.com -"_s} << 1;
        QTest::newRow("items are trimmed, texts without an at sign left out")
            << uR"x([" e@example.com ", "no-at-sign", "javascript:alert(1)", {"email": "  "}])x"_s
            << QStringList{u"e@example.com -"_s} << 1;
        QTest::newRow("no row for an item without address")
            << uR"([{"id": 3}, 12345, null, "d@example.com"])"_s << QStringList{u"d@example.com -"_s} << 1;
        QTest::newRow("empty answer") << u"[]"_s << QStringList{} << 0;
    }

    void sync()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, expectedRows);
        QFETCH(int, expectedAdded);
        const UnsubscribeDao dao;
        TestSupport::await(dao.insertUnsubscribe(entry(u"known@example.com"_s, 4)));
        TestSupport::await(dao.insertUnsubscribe(entry(u"bad@example.com"_s, -1)));
        // The known unsubscribes come from load, so the bad address is not in the list passed to
        // syncFromServer; the "a bad address stays one" row shows it is skipped anyway.
        const DoNotWriteLists::Lists lists = TestSupport::await(DoNotWriteLists::load());
        PeerProcess peer;
        // The peer is started with the row's answer before the sync; if it cannot start, the row
        // fails with the peer's error text.
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(200, body)), qPrintable(peer.errorText()));
        Clock::setNowForTesting([] { return moment(13); });

        QCOMPARE(TestSupport::await(DoNotWriteLists::syncFromServer(lists.unsubscribes)), expectedAdded);
        // New rows come first, newest first, ahead of the two seeded rows, which stay as they
        // were.
        QCOMPARE(storedUnsubscribes(), expectedRows + (QStringList{u"bad@example.com -1"_s, u"known@example.com 4"_s}));
        // Every added row takes its createdAt from the pinned clock, while the seeded known row
        // keeps its own.
        for (const Unsubscribe &row : TestSupport::await(DoNotWriteLists::load()).unsubscribes) {
            if (row.email != u"known@example.com")
                QCOMPARE(row.createdAt, std::optional<QString>(u"2025-03-01T14:13:09.407"_s));
        }
    }

    // A 503 answer makes syncFromServer throw AppError, and nothing from its body is stored.
    void failedSyncStoresNothing()
    {
        PeerProcess peer;
        QVERIFY2(UnsubscribePeer::start(peer, UnsubscribePeer::answer(503, uR"(["a@example.com"])"_s)),
                 qPrintable(peer.errorText()));
        QVERIFY_THROWS_EXCEPTION(AppError, TestSupport::await(DoNotWriteLists::syncFromServer({})));
        QVERIFY(storedUnsubscribes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDoNotWriteLists)
#include "tst_do_not_write_lists.moc"
