/*
 * Tests AddressImportRun against a fresh SQLite file for each test: init closes the database and
 * points it at a new file in a temporary directory, so rows from one test never reach the next.
 * Each test first sets up groups or earlier imports through EmailGroupDao. It then runs an import
 * whose callback fires at every change, and compares the stamp-free log, the progress texts, the
 * counters and what the database holds afterwards. The failure tests make an insert fail or remove
 * the group, and expect an error line, an error result and nothing stored.
 */
#include "data/email_group_dao.h"
#include "platform/clock.h"
#include "services/imports/address_import_run.h"
#include "data/sqlite/database_service.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// Inserts a group with only its name set and returns it as the DAO hands it back, so tests can use
// the id it was given.
EmailGroup addGroup(const QString &name)
{
    EmailGroup group;
    group.name = name;
    return TestSupport::await(EmailGroupDao().insertEmailGroup(group));
}

QStringList emailsOf(const QList<EmailAddress> &addresses)
{
    QStringList emails;
    for (const EmailAddress &address : addresses)
        emails.append(address.email);
    return emails;
}

// Email lists come back in the order the DAO returns them, and the tests compare that order, not
// just membership.
QStringList groupEmails(qint64 groupId) { return emailsOf(TestSupport::await(EmailGroupDao().getEmailsByGroupId(groupId))); }
QStringList baseEmails() { return emailsOf(TestSupport::await(EmailGroupDao().getAllEmailAddresses())); }

// The log without its time stamps.
QStringList messages(const QStringList &log)
{
    // Anchored at the start: a bracketed date and time with milliseconds, optionally three more
    // digits of microseconds, then one space.
    static const QRegularExpression stamp(u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\] "_s);
    QStringList result;
    for (QString line : log) {
        // A line without a stamp replaces the whole result, so the comparison fails and prints
        // that line.
        if (!stamp.match(line).hasMatch())
            return {u"unstamped line: "_s + line};
        // The loop variable is a copy, so removing the stamp leaves the run's log untouched.
        result.append(line.remove(stamp));
    }
    return result;
}

struct Observed {
    QStringList progress;
    int changes = 0;
};

// Runs the import to its end, noting the progress text at every change.
Observed runToEnd(const std::shared_ptr<AddressImportRun> &run, int stopAfter = -1)
{
    // Shared so that the callback, wherever the run keeps it, writes into the same Observed that
    // this function returns after the await.
    auto observed = std::make_shared<Observed>();
    TestSupport::await(AddressImportRun::run(run, EmailGroupDao(), [run, observed, stopAfter] {
        observed->progress.append(run->progressText());
        // Returns false once the count reaches stopAfter; the default -1 is never reached because
        // the count starts at 1, so the run goes to its end.
        return ++observed->changes != stopAfter;
    }));
    return *observed;
}

} // namespace

class TestAddressImportRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_file = 0;

private slots:
    void init()
    {
        TestSupport::await(DatabaseService::close());
        // Each test function gets its own file from the incremented counter: addresses-1.db,
        // addresses-2.db, and so on.
        DatabaseService::setPathForTesting(m_dir.filePath(u"addresses-%1.db"_s.arg(++m_file)));
    }

    void importIntoGroup()
    {
        const EmailGroup group = addGroup(u"Клиенты"_s);
        const EmailGroup other = addGroup(u"Другие"_s);
        TestSupport::await(
            AddressImportRun::run(std::make_shared<AddressImportRun>(QStringList{u"old@x.ru"_s}, group), EmailGroupDao(),
                                  [] { return true; }));
        TestSupport::await(AddressImportRun::run(
            std::make_shared<AddressImportRun>(QStringList{u"elsewhere@x.ru"_s}, other), EmailGroupDao(), [] { return true; }));

        // Five candidates: a padded new address, one already in the group, an invalid one, a
        // repeat of the first, and one that so far sits only in the other group.
        auto run = std::make_shared<AddressImportRun>(
            QStringList{u" new@x.ru "_s, u"old@x.ru"_s, u"не адрес@"_s, u"new@x.ru"_s, u"elsewhere@x.ru"_s}, group);
        const Observed observed = runToEnd(run);

        QCOMPARE(messages(run->log()),
                 (QStringList{u"Начало импорта 5 email адресов в группу \"Клиенты\""_s, u"✓ Добавлен: new@x.ru"_s,
                              u"↷ Пропущен (дубликат или неверный формат): old@x.ru - Причина: Already in group"_s,
                              u"↷ Пропущен (дубликат или неверный формат): не адрес@ - Причина: Invalid format"_s,
                              u"↷ Пропущен (дубликат или неверный формат): new@x.ru - Причина: Already in group"_s,
                              u"✓ Добавлен: elsewhere@x.ru"_s, u"Импорт завершен. Сохранение данных..."_s}));
        // Counted and shown one event at a time.
        QCOMPARE(observed.progress,
                 (QStringList{u"Обработано: 0/5 (0.0%)"_s, u"Обработано: 1/5 (20.0%)"_s, u"Обработано: 2/5 (40.0%)"_s,
                              u"Обработано: 3/5 (60.0%)"_s, u"Обработано: 4/5 (80.0%)"_s, u"Обработано: 5/5 (100.0%)"_s,
                              u"Обработано: 5/5 (100.0%)"_s}));
        QCOMPARE(run->processed(), 5);
        QCOMPARE(run->total(), 5);
        QCOMPARE(run->added(), 2);
        QCOMPARE(run->skipped(), 3);
        QCOMPARE(run->fraction(), 1.0);
        QVERIFY(run->isImporting());
        QCOMPARE(run->result().error, std::optional<QString>());
        // The address that sat in the other group is added to this group as well, while the other
        // group keeps it.
        QCOMPARE(groupEmails(*group.id), (QStringList{u"old@x.ru"_s, u"elsewhere@x.ru"_s, u"new@x.ru"_s}));
        QCOMPARE(groupEmails(*other.id), QStringList{u"elsewhere@x.ru"_s});
    }

    void importWithoutGroup()
    {
        TestSupport::await(AddressImportRun::run(std::make_shared<AddressImportRun>(QStringList{u"old@x.ru"_s}, std::nullopt),
                                                 EmailGroupDao(), [] { return true; }));
        // Without a group only the invalid entry is skipped: the address imported earlier and the
        // repeated one are logged as added, three in all, yet the base list holds each address
        // once.
        auto run = std::make_shared<AddressImportRun>(QStringList{u"old@x.ru"_s, u"bad"_s, u"new@x.ru"_s, u"new@x.ru"_s},
                                                      std::nullopt);
        runToEnd(run);
        QCOMPARE(messages(run->log()),
                 (QStringList{u"Начало импорта 4 email адресов в группу \"Без группы\""_s, u"✓ Добавлен: old@x.ru"_s,
                              u"↷ Пропущен (дубликат или неверный формат): bad - Причина: Invalid format"_s,
                              u"✓ Добавлен: new@x.ru"_s, u"✓ Добавлен: new@x.ru"_s,
                              u"Импорт завершен. Сохранение данных..."_s}));
        QCOMPARE(run->added(), 3);
        QCOMPARE(run->skipped(), 1);
        QCOMPARE(baseEmails(), (QStringList{u"old@x.ru"_s, u"new@x.ru"_s}));
    }

    void failureEndsTheRun()
    {
        const EmailGroup group = addGroup(u"Клиенты"_s);
        TestSupport::await(DatabaseService().execute(
            u"CREATE TRIGGER fail_on_boom BEFORE INSERT ON email_addresses WHEN NEW.email = 'boom@x.ru' "
            "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"_s));
        // The failed transaction must log an info message matching this pattern; QTest fails the
        // test if no such message appears.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Ошибка в транзакции"_s));
        auto run = std::make_shared<AddressImportRun>(
            QStringList{u"a@x.ru"_s, u"bad"_s, u"boom@x.ru"_s, u"c@x.ru"_s}, group);
        runToEnd(run);
        const QStringList log = messages(run->log());
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.mid(0, 3), (QStringList{u"Начало импорта 4 email адресов в группу \"Клиенты\""_s,
                                             u"✓ Добавлен: a@x.ru"_s,
                                             u"↷ Пропущен (дубликат или неверный формат): bad - Причина: Invalid format"_s}));
        QVERIFY2(log.last().startsWith(u"ОШИБКА: "_s) && log.last().contains(u"disk gone"_s), qPrintable(log.last()));
        QVERIFY(!run->isImporting());
        QCOMPARE(run->processed(), 2);
        QCOMPARE(run->added(), 1);
        QCOMPARE(run->skipped(), 1);
        QVERIFY(run->result().error && run->result().error->contains(u"disk gone"_s));
        QCOMPARE(baseEmails(), QStringList());
    }

    void groupThatIsGone()
    {
        EmailGroup gone = addGroup(u"Удалённая"_s);
        // The group is deleted before the run starts, so the run is handed a group whose id no
        // longer exists.
        TestSupport::await(EmailGroupDao().deleteEmailGroup(*gone.id, false));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Ошибка в транзакции"_s));
        auto run = std::make_shared<AddressImportRun>(QStringList{u"a@x.ru"_s}, gone);
        runToEnd(run);
        QVERIFY(run->result().error);
        QCOMPARE(run->added(), 0);
        QVERIFY(messages(run->log()).last().startsWith(u"ОШИБКА: "_s));
        QCOMPARE(baseEmails(), QStringList());
    }

    void viewerGoneStopsTakingEvents()
    {
        const EmailGroup group = addGroup(u"Клиенты"_s);
        auto run = std::make_shared<AddressImportRun>(QStringList{u"a@x.ru"_s, u"b@x.ru"_s, u"c@x.ru"_s}, group);
        // The first change is the opening line, the second the first address.
        const Observed observed = runToEnd(run, 2);
        QCOMPARE(observed.changes, 2);
        // Once the callback returns false, no further address is processed and no further line is
        // logged.
        QCOMPARE(run->processed(), 1);
        QCOMPARE(messages(run->log()).size(), 2);
    }

    void progressBeforeAnyEvent()
    {
        const AddressImportRun run(QStringList(), std::nullopt);
        // With a total of zero the percentage has no decimal place, unlike the 0.0% shown once a
        // run has begun.
        QCOMPARE(run.progressText(), u"Обработано: 0/0 (0%)"_s);
        QCOMPARE(run.fraction(), 0.0);
        QVERIFY(!run.isImporting());
    }

    void logStamp_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("stamp");
        // Microseconds since the epoch for a local time with no fraction; the rows add 407 ms or
        // 407,215 µs to it.
        const qint64 base = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)).toMSecsSinceEpoch() * 1000;
        // Three fractional digits when the sub-millisecond part is zero, six when it is not; a
        // whole second still shows .000.
        QTest::newRow("milliseconds") << base + 407000 << u"2025-03-01 14:05:09.407"_s;
        QTest::newRow("microseconds") << base + 407215 << u"2025-03-01 14:05:09.407215"_s;
        QTest::newRow("whole second") << base << u"2025-03-01 14:05:09.000"_s;
    }
    void logStamp()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, stamp);
        QCOMPARE(AddressImportRun::logStamp(Clock::TimePoint(std::chrono::microseconds(micros))), stamp);
    }
};

QTEST_GUILESS_MAIN(TestAddressImportRun)
#include "tst_address_import_run.moc"
