#include "data/email_group_dao.h"
#include "models/email_address.h"
#include "models/email_group.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "data/sqlite/database_service.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// The result of draining one import stream: one describe() line per event read, in arrival order,
// and the AppError message if the stream threw. Events read before the error stay in the list.
struct ImportOutcome {
    QStringList events;
    QString error;
};

// "email added", or "email refused (reason)"; a map with any other set of keys shows as such.
QString describe(const RecordMap &event)
{
    // QStringList comparison is order-sensitive, so the keys must come back in exactly this order
    // to count as a known event.
    const QStringList keys = event.keys();
    if (keys != QStringList{u"email"_s, u"added"_s} && keys != QStringList{u"email"_s, u"added"_s, u"reason"_s})
        return u"unexpected keys "_s + keys.join(u',');
    // An empty email still produces text, so an empty input line shows as " refused (Invalid
    // format)" with a leading blank.
    QString text = event.value(u"email"_s).toString() + (event.value(u"added"_s).toBool() ? u" added"_s : u" refused"_s);
    // find returns null when the key is absent, so the parenthesised reason is added only for
    // events that carry one.
    if (const Value *reason = event.find(u"reason"_s))
        text += u" ("_s + reason->toString() + u')';
    return text;
}

// spinAfterFirst: the reader runs the event loop inside its turn after the first event, as a
// reader that shows a modal dialog does.
QCoro::Task<ImportOutcome> readAll(QCoro::AsyncGenerator<RecordMap> stream, int limit = -1, int spinAfterFirst = 0)
{
    ImportOutcome outcome;
    try {
        // Awaiting begin() runs the generator up to its first event. An AppError from the import
        // can surface here or at any later ++it, and both cases land in the catch below.
        auto it = co_await stream.begin();
        // limit counts down once per event. The default -1 only moves further below zero, so the
        // loop reads to the end. A limit of 2 stops after two events and leaves the rest of the
        // stream unread.
        while (it != stream.end() && limit != 0) {
            outcome.events.append(describe(*it));
            --limit;
            // This happens only after the first event. The nested loop runs for spinAfterFirst
            // milliseconds while this coroutine still holds that event, so the generator's later
            // work can run before the next ++it.
            if (spinAfterFirst > 0 && outcome.events.size() == 1) {
                QEventLoop nested;
                QTimer::singleShot(spinAfterFirst, &nested, &QEventLoop::quit);
                nested.exec();
            }
            // Advancing resumes the generator. When the generator finishes, the iterator equals
            // end() and the loop stops.
            co_await ++it;
        }
    } catch (const AppError &error) {
        // The message is stored instead of rethrown, so a test can check both the events seen
        // before the failure and the error text.
        outcome.error = error.message();
    }
    co_return outcome;
}

// Runs one whole import and blocks until every event has been read. A nullopt groupId stores the
// addresses without putting them in any group.
ImportOutcome import(const QStringList &emails, std::optional<qint64> groupId)
{
    return TestSupport::await(readAll(EmailGroupDao().importEmailsToGroup(emails, groupId)));
}

// Awaits a task only to see whether it fails. It returns the AppError message, or an empty string
// when the task completes; any other exception propagates.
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

// Inserts a group with only its name set. It returns the new id, or -1 when the returned record
// has no id; a duplicate name gives 0, as duplicateGroupNameGivesIdZero checks.
qint64 addGroup(const QString &name)
{
    EmailGroup group;
    group.name = name;
    return TestSupport::await(EmailGroupDao().insertEmailGroup(group)).id.value_or(-1);
}

// Returns the id from insertEmailAddress: positive for a new row, 0 when the same address is
// already stored.
qint64 addAddress(const QString &email)
{
    EmailAddress address;
    address.email = email;
    return TestSupport::await(EmailGroupDao().insertEmailAddress(address));
}

QStringList emailsOf(const QList<EmailAddress> &addresses)
{
    QStringList emails;
    for (const EmailAddress &address : addresses)
        emails.append(address.email);
    return emails;
}

// The emails of one group's members, in the order getEmailsByGroupId returns them.
QStringList groupEmails(qint64 groupId) { return emailsOf(TestSupport::await(EmailGroupDao().getEmailsByGroupId(groupId))); }
// Every stored address, whether or not it belongs to a group.
QStringList baseEmails() { return emailsOf(TestSupport::await(EmailGroupDao().getAllEmailAddresses())); }

// Runs a single-value query and returns the first field of the first row as an int. The query must
// return at least one row, because first() needs a non-empty list.
qint64 count(const QString &sql)
{
    return TestSupport::await(DatabaseService().query(sql)).first().begin()->second.toInt();
}

void execute(const QString &sql) { TestSupport::await(DatabaseService().execute(sql)); }

} // namespace

// Each private slot is one test function. QtTest calls init before each of them and before each
// row of a data-driven one.
class TestEmailGroupDao : public QObject {
    Q_OBJECT

private:
    // Holds every database file made during the run. The directory and its contents are removed
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    // A counter that gives each test function and data row its own file name, for example
    // addresses-1.db, then addresses-2.db.
    int m_file = 0;

private slots:
    void init()
    {
        // The current connection is closed before the path changes, so the next DAO call does not
        // keep using the previous test's file.
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(m_dir.filePath(u"addresses-%1.db"_s.arg(++m_file)));
    }

    // Checks two things about listing. Groups must come in name order with the Latin name first,
    // and each group must carry its member count, including 0 for an empty group and for an
    // unknown id.
    void groupsByNameWithTheirCounts()
    {
        const qint64 beta = addGroup(u"Бета"_s);
        const qint64 alpha = addGroup(u"Альфа"_s);
        const qint64 latin = addGroup(u"alpha"_s);
        QVERIFY(beta > 0 && alpha > 0 && latin > 0);
        QCOMPARE(import({u"a@example.com"_s, u"b@example.com"_s}, beta).error, QString());
        QCOMPARE(import({u"a@example.com"_s}, alpha).error, QString());

        const QList<EmailGroup> groups = TestSupport::await(EmailGroupDao().getAllEmailGroups());
        QStringList listed;
        for (const EmailGroup &group : groups)
            listed.append(u"%1 %2"_s.arg(group.name).arg(group.emailCount.value_or(-1)));
        QCOMPARE(listed, (QStringList{u"alpha 0"_s, u"Альфа 1"_s, u"Бета 2"_s}));

        const std::optional<EmailGroup> found = TestSupport::await(EmailGroupDao().getEmailGroupById(beta));
        QVERIFY(found);
        QCOMPARE(found->name, u"Бета"_s);
        QCOMPARE(found->emailCount, std::optional<qint64>(2));
        // beta + 100 is above every id inserted here, so the lookup must return an empty optional
        // rather than fail.
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailGroupById(beta + 100)), std::optional<EmailGroup>());
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailCountByGroupId(beta)), 2);
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailCountByGroupId(latin)), 0);
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailCountByGroupId(beta + 100)), 0);
    }

    // A createdAt set on the record must be stored exactly as written, and fields left unset must
    // stay NULL in the row.
    void insertGroupStoresItsFields()
    {
        EmailGroup group;
        group.name = u"Партнёры"_s;
        group.createdAt = u"2025-03-01T14:05:09.407"_s;
        const EmailGroup inserted = TestSupport::await(EmailGroupDao().insertEmailGroup(group));
        QVERIFY(inserted.id.value_or(0) > 0);
        QCOMPARE(inserted.name, group.name);
        // Raw SQL reads the columns directly, without going through the DAO's mapping back into a
        // record.
        const RecordMap row = TestSupport::await(DatabaseService().query(u"SELECT * FROM email_groups"_s)).first();
        QCOMPARE(row.value(u"id"_s), Value(*inserted.id));
        QCOMPARE(row.value(u"created_at"_s), Value(u"2025-03-01T14:05:09.407"_s));
        QVERIFY(row.value(u"description"_s).isNull());
        QVERIFY(row.value(u"updated_at"_s).isNull());
    }

    void duplicateGroupNameGivesIdZero()
    {
        const qint64 first = addGroup(u"Клиенты"_s);
        const qint64 second = addGroup(u"Поставщики"_s);
        QVERIFY(first > 0 && second > first);
        EmailGroup again;
        again.name = u"Клиенты"_s;
        again.description = u"другое описание"_s;
        // The second insert must be ignored. The result has id 0, the row count stays at 2, and
        // the first row keeps its empty description instead of taking the new one.
        const EmailGroup result = TestSupport::await(EmailGroupDao().insertEmailGroup(again));
        // Not the id of the row inserted before it.
        QCOMPARE(result.id, std::optional<qint64>(0));
        QCOMPARE(result.name, u"Клиенты"_s);
        QCOMPARE(count(u"SELECT COUNT(*) FROM email_groups"_s), 2);
        QVERIFY(TestSupport::await(EmailGroupDao().getEmailGroupById(first))->description == std::nullopt);
        // Names are compared as stored: another letter case is another group.
        QVERIFY(addGroup(u"клиенты"_s) > second);
    }

    void updateGroup_data()
    {
        // Each row gives the name and description to write, whether the update targets the
        // inserted group, the expected changed-row count, and the stored
        // name|description|created_at text afterwards.
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("changed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("new name and description") << u"Новое имя"_s << std::optional<QString>(u"описание"_s) << true << 1
                                                  << u"Новое имя|описание|2025-01-01T00:00:00.000"_s;
        // A nullopt description must write NULL, which the expected text shows as null.
        QTest::newRow("description cleared") << u"Группа"_s << std::optional<QString>() << true << 1
                                             << u"Группа|null|2025-01-01T00:00:00.000"_s;
        // This row targets an id with no group, so the changed count is 0 and the row keeps its
        // original values.
        QTest::newRow("no such group") << u"Группа"_s << std::optional<QString>(u"x"_s) << false << 0
                                       << u"Группа|старое|2025-01-01T00:00:00.000"_s;
    }
    void updateGroup()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, description);
        QFETCH(bool, existing);
        QFETCH(int, changed);
        QFETCH(QString, stored);
        EmailGroup group;
        group.name = u"Группа"_s;
        group.description = u"старое"_s;
        group.createdAt = u"2025-01-01T00:00:00.000"_s;
        // Reassigning keeps the id returned by the insert; the record used for the update is built
        // separately below.
        group = TestSupport::await(EmailGroupDao().insertEmailGroup(group));

        EmailGroup update;
        // The database holds only this one group, so id + 1 matches no row.
        update.id = existing ? *group.id : *group.id + 1;
        update.name = name;
        update.description = description;
        update.updatedAt = u"2025-06-01T10:00:00.000"_s;
        QCOMPARE(TestSupport::await(EmailGroupDao().updateEmailGroup(update)), changed);

        const RecordMap row = TestSupport::await(DatabaseService().query(u"SELECT * FROM email_groups"_s)).first();
        // The update leaves created_at alone: the record had none to write.
        QCOMPARE(u"%1|%2|%3"_s.arg(row.value(u"name"_s).toDisplayText(), row.value(u"description"_s).toDisplayText(),
                                   row.value(u"created_at"_s).toDisplayText()),
                 stored);
    }

    void renamingToAnExistingNameFails()
    {
        addGroup(u"Один"_s);
        EmailGroup second;
        second.id = addGroup(u"Два"_s);
        second.name = u"Один"_s;
        // Renaming to a name that is already taken must raise an AppError carrying SQLite's UNIQUE
        // message. A duplicate insert, by contrast, quietly returns id 0.
        const QString error = errorOf(EmailGroupDao().updateEmailGroup(second));
        QVERIFY2(error.contains(u"UNIQUE constraint failed: email_groups.name"_s), qPrintable(error));
    }

    void deleteGroupCascades_data()
    {
        // With deleteAddresses set, the doomed group's addresses leave the base list even when
        // another group also holds them. Without it, only the membership rows are removed.
        QTest::addColumn<bool>("deleteAddresses");
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("other");
        QTest::newRow("with its addresses") << true << QStringList{u"c@example.com"_s, u"solo@example.com"_s}
                                            << QStringList{u"c@example.com"_s};
        QTest::newRow("addresses kept")
            << false
            << QStringList{u"a@example.com"_s, u"b@example.com"_s, u"c@example.com"_s, u"solo@example.com"_s}
            << QStringList{u"b@example.com"_s, u"c@example.com"_s};
    }
    void deleteGroupCascades()
    {
        QFETCH(bool, deleteAddresses);
        QFETCH(QStringList, base);
        QFETCH(QStringList, other);
        const qint64 doomed = addGroup(u"Удаляемая"_s);
        const qint64 kept = addGroup(u"Остаётся"_s);
        QCOMPARE(import({u"a@example.com"_s, u"b@example.com"_s}, doomed).error, QString());
        QCOMPARE(import({u"b@example.com"_s, u"c@example.com"_s}, kept).error, QString());
        // This address is stored without any group and must survive in both cases.
        QCOMPARE(import({u"solo@example.com"_s}, std::nullopt).error, QString());

        TestSupport::await(EmailGroupDao().deleteEmailGroup(doomed, deleteAddresses));
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailGroupById(doomed)), std::optional<EmailGroup>());
        QCOMPARE(baseEmails(), base);
        QCOMPARE(groupEmails(kept), other);
        // The deleted group's membership rows are gone in both cases.
        QCOMPARE(count(u"SELECT COUNT(*) FROM email_group_members WHERE groupId = %1"_s.arg(doomed)), 0);
    }

    // A group bigger than one slice of the deletion: every address goes, each reported once,
    // and the addresses it shares with another group leave that group too.
    void deletingABigGroupReportsItsProgress()
    {
        const qint64 doomed = addGroup(u"Большая"_s);
        const qint64 kept = addGroup(u"Соседняя"_s);
        QStringList all;
        QStringList shared;
        // Creates 12001 addresses. Every thousandth one (i = 0, 1000, … 12000, so 13 in all) is
        // also added to the kept group, which means shared addresses must be removed across
        // several slices.
        for (int i = 0; i < 12001; ++i) {
            all.append(u"r%1@example.com"_s.arg(i));
            if (i % 1000 == 0)
                shared.append(all.last());
        }
        QCOMPARE(import(all, doomed).error, QString());
        QCOMPARE(import(shared + QStringList{u"own@example.com"_s}, kept).error, QString());

        // Each progress callback is recorded as a (done, total) pair.
        QList<QPair<qint64, qint64>> reports;
        TestSupport::await(EmailGroupDao().deleteEmailGroup(
            doomed, true, [&reports](qint64 done, qint64 total) { reports.append({done, total}); }));
        // The first report comes before any work, with done at 0. The last report has done equal
        // to total.
        QCOMPARE(reports.first(), (QPair<qint64, qint64>(0, 12001)));
        QCOMPARE(reports.last(), (QPair<qint64, qint64>(12001, 12001)));
        // There must be at least one report between the first and the last. done must grow
        // strictly, so no slice is reported twice.
        QVERIFY(reports.size() >= 3);
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(reports.at(i).first > reports.at(i - 1).first);
        // The shared addresses also left the kept group, so only the address that group held alone
        // is left.
        QCOMPARE(baseEmails(), QStringList{u"own@example.com"_s});
        QCOMPARE(groupEmails(kept), QStringList{u"own@example.com"_s});
        QCOMPARE(count(u"SELECT COUNT(*) FROM email_groups"_s), 1);
    }

    void clearingAddressesEmptiesEveryGroup()
    {
        const qint64 first = addGroup(u"Первая"_s);
        const qint64 second = addGroup(u"Вторая"_s);
        import({u"a@example.com"_s, u"b@example.com"_s}, first);
        import({u"b@example.com"_s}, second);
        // Clearing removes every address and every membership but keeps both groups, whose counts
        // drop to 0. The import results above are not checked in this test.
        TestSupport::await(EmailGroupDao().clearAllEmailAddresses());
        QCOMPARE(baseEmails(), QStringList());
        const QList<EmailGroup> groups = TestSupport::await(EmailGroupDao().getAllEmailGroups());
        QCOMPARE(groups.size(), 2);
        for (const EmailGroup &group : groups)
            QCOMPARE(group.emailCount, std::optional<qint64>(0));
        QCOMPARE(count(u"SELECT COUNT(*) FROM email_group_members"_s), 0);
    }

    void insertAddress()
    {
        const qint64 first = addAddress(u"first@example.com"_s);
        const qint64 second = addAddress(u"second@example.com"_s);
        QVERIFY(first > 0 && second > first);
        // Ignored: 0, not the id that SQLite still reports from the insert before.
        QCOMPARE(addAddress(u"first@example.com"_s), 0);
        // Letter case makes another address.
        QVERIFY(addAddress(u"First@example.com"_s) > second);

        // The group id of the record has no column and must not reach the statement.
        EmailAddress withGroup;
        withGroup.email = u"grouped@example.com"_s;
        // A real group id is set, so a leaked groupId would show up as a membership row in the
        // count below.
        withGroup.groupId = addGroup(u"Группа"_s);
        withGroup.isBlacklisted = true;
        withGroup.createdAt = u"2025-03-01T14:05:09.407215"_s;
        const qint64 id = TestSupport::await(EmailGroupDao().insertEmailAddress(withGroup));
        QVERIFY(id > 0);
        QCOMPARE(count(u"SELECT COUNT(*) FROM email_group_members"_s), 0);

        const std::optional<EmailAddress> found = TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"grouped@example.com"_s));
        QVERIFY(found);
        QCOMPARE(found->id, std::optional<qint64>(id));
        QCOMPARE(found->groupId, std::optional<qint64>());
        QVERIFY(found->isBlacklisted);
        // isValid reads back true although the test never set it on the record.
        QVERIFY(found->isValid);
        // A stamp with microseconds reads back as the same text, with all six fractional digits.
        QCOMPARE(found->createdAt, std::optional<QString>(u"2025-03-01T14:05:09.407215"_s));
        // Another letter case or blanks around it name the same address.
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u" GROUPED@example.com"_s)), found);
    }

    void updateAddress()
    {
        addAddress(u"a@example.com"_s);
        EmailAddress address = *TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"a@example.com"_s));
        // groupId names no existing group, yet the update below still changes one row.
        address.groupId = 5;
        // The copy is what gets written, and the stored row is then expected to be blacklisted
        // with both stamps set.
        const EmailAddress blacklisted = address.copyWith(true, u"2025-04-01T09:00:00.000"_s, u"2025-04-01T09:00:00.000"_s);
        QCOMPARE(TestSupport::await(EmailGroupDao().updateEmailAddress(blacklisted)), 1);
        const EmailAddress stored = *TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"a@example.com"_s));
        QVERIFY(stored.isBlacklisted);
        QCOMPARE(stored.lastChecked, std::optional<QString>(u"2025-04-01T09:00:00.000"_s));
        QCOMPARE(stored.updatedAt, std::optional<QString>(u"2025-04-01T09:00:00.000"_s));

        EmailAddress missing = blacklisted;
        // This id has no row, so the update reports 0 changes and the new email is stored nowhere.
        missing.id = *blacklisted.id + 10;
        missing.email = u"other@example.com"_s;
        QCOMPARE(TestSupport::await(EmailGroupDao().updateEmailAddress(missing)), 0);
        QCOMPARE(baseEmails(), QStringList{u"a@example.com"_s});
    }

    void addressesComeInIdOrder()
    {
        // SQLite hands back unordered rows backwards with this set, so only an explicit
        // order gives the id order.
        execute(u"PRAGMA reverse_unordered_selects = ON"_s);
        const qint64 group = addGroup(u"Группа"_s);
        // The addresses are inserted out of alphabetical order, so id order and name order differ.
        QCOMPARE(import({u"c@example.com"_s, u"a@example.com"_s, u"b@example.com"_s}, group).error, QString());
        // An address outside the group is inserted between the group's members, so member ids are
        // not contiguous.
        QCOMPARE(import({u"outside@example.com"_s}, std::nullopt).error, QString());
        QCOMPARE(import({u"z@example.com"_s}, group).error, QString());

        const QStringList inserted{u"c@example.com"_s, u"a@example.com"_s, u"b@example.com"_s, u"outside@example.com"_s,
                                   u"z@example.com"_s};
        QCOMPARE(baseEmails(), inserted);
        const QList<EmailAddress> members = TestSupport::await(EmailGroupDao().getEmailsByGroupId(group));
        // Members come back in insertion order, with the ungrouped address skipped.
        QCOMPARE(emailsOf(members), (QStringList{u"c@example.com"_s, u"a@example.com"_s, u"b@example.com"_s, u"z@example.com"_s}));
        // Member records come back without a groupId even though they were looked up by group.
        for (const EmailAddress &member : members)
            QCOMPARE(member.groupId, std::optional<qint64>());
    }

    void importEvents_data()
    {
        // The columns are: addresses stored beforehand, addresses already in the import group,
        // whether the import targets that group, the input lines, the expected event lines, then
        // the group's members and all stored addresses afterwards.
        QTest::addColumn<QStringList>("storedBefore");
        QTest::addColumn<QStringList>("inGroupBefore");
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QStringList>("base");

        // Blanks and tabs around an address are trimmed before the check, and the event shows the
        // trimmed text.
        QTest::newRow("trimmed new address") << QStringList() << QStringList() << true
                                             << QStringList{u"  new@example.com \t"_s}
                                             << QStringList{u"new@example.com added"_s}
                                             << QStringList{u"new@example.com"_s} << QStringList{u"new@example.com"_s};
        QTest::newRow("already in the group") << QStringList() << QStringList{u"old@example.com"_s} << true
                                              << QStringList{u" old@example.com"_s}
                                              << QStringList{u"old@example.com refused (Already in group)"_s}
                                              << QStringList{u"old@example.com"_s} << QStringList{u"old@example.com"_s};
        // An address that is stored but not yet in this group is added to the group without being
        // stored a second time.
        QTest::newRow("stored, not in the group") << QStringList{u"old@example.com"_s} << QStringList() << true
                                                  << QStringList{u"old@example.com"_s}
                                                  << QStringList{u"old@example.com added"_s}
                                                  << QStringList{u"old@example.com"_s} << QStringList{u"old@example.com"_s};
        // An address repeated within one list, once trimmed, is refused as already in the group.
        QTest::newRow("twice in the list") << QStringList() << QStringList() << true
                                           << QStringList{u"twice@example.com"_s, u"other@example.com"_s, u" twice@example.com "_s}
                                           << QStringList{u"twice@example.com added"_s, u"other@example.com added"_s,
                                                          u"twice@example.com refused (Already in group)"_s}
                                           << QStringList{u"twice@example.com"_s, u"other@example.com"_s}
                                           << QStringList{u"twice@example.com"_s, u"other@example.com"_s};
        // The empty line is also refused, and its event shows an empty email.
        QTest::newRow("malformed among good ones") << QStringList() << QStringList() << true
                                                   << QStringList{u"ok@example.com"_s, u" not an address "_s, u""_s}
                                                   << QStringList{u"ok@example.com added"_s,
                                                                  u"not an address refused (Invalid format)"_s,
                                                                  u" refused (Invalid format)"_s}
                                                   << QStringList{u"ok@example.com"_s} << QStringList{u"ok@example.com"_s};
        // Without a group, no membership check applies. The repeated address is reported as added
        // twice but stored once, and the already-stored address is reported as added as well.
        QTest::newRow("without a group") << QStringList{u"old@example.com"_s} << QStringList() << false
                                         << QStringList{u"old@example.com"_s, u"new@example.com"_s, u"new@example.com"_s,
                                                        u"bad@"_s}
                                         << QStringList{u"old@example.com added"_s, u"new@example.com added"_s,
                                                        u"new@example.com added"_s, u"bad@ refused (Invalid format)"_s}
                                         << QStringList() << QStringList{u"old@example.com"_s, u"new@example.com"_s};
    }
    void importEvents()
    {
        QFETCH(QStringList, storedBefore);
        QFETCH(QStringList, inGroupBefore);
        QFETCH(bool, withGroup);
        QFETCH(QStringList, input);
        QFETCH(QStringList, events);
        QFETCH(QStringList, members);
        QFETCH(QStringList, base);
        const qint64 group = addGroup(u"Импорт"_s);
        const qint64 otherGroup = addGroup(u"Чужая"_s);
        for (const QString &email : storedBefore)
            QVERIFY(addAddress(email) > 0);
        if (!inGroupBefore.isEmpty())
            QCOMPARE(import(inGroupBefore, group).error, QString());
        // Membership elsewhere must not count as membership of this group.
        QCOMPARE(import(storedBefore, otherGroup).error, QString());

        const ImportOutcome outcome = import(input, withGroup ? std::optional<qint64>(group) : std::nullopt);
        QCOMPARE(outcome.events, events);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(groupEmails(group), members);
        QCOMPARE(baseEmails(), base);
        // otherGroup must still hold exactly the addresses put there beforehand.
        QCOMPARE(groupEmails(otherGroup), storedBefore);
    }

    void importStampsNewAddresses()
    {
        // Stamps are compared as strings, so these checks hold only while Clock::timestamp text
        // sorts in time order.
        const QString before = Clock::timestamp();
        import({u"new@example.com"_s}, std::nullopt);
        const EmailAddress stored = *TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"new@example.com"_s));
        QVERIFY(stored.createdAt && stored.updatedAt);
        QVERIFY(*stored.createdAt >= before && *stored.updatedAt >= *stored.createdAt);
        QVERIFY(*stored.updatedAt <= Clock::timestamp());
        QVERIFY(stored.isValid);
        QVERIFY(!stored.isBlacklisted);
    }

    void importStampsFollowTheClock_data()
    {
        QTest::addColumn<qint64>("micros");
        // base is that moment in microseconds: milliseconds since the epoch times 1000. The
        // local-time conversion does not affect the result, because the expected text comes from
        // the same Clock::timestamp.
        const qint64 base = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)).toMSecsSinceEpoch() * 1000;
        QTest::newRow("milliseconds only") << base + 407000;
        QTest::newRow("with microseconds") << base + 407215;
        QTest::newRow("whole second") << base;
        // 9 s + 50 s + 999999 µs lands on the last microsecond of that minute.
        QTest::newRow("last microsecond of a minute") << base + 50 * 1000000 + 999999;
        // This moment is 1500 microseconds before the epoch, a negative count.
        QTest::newRow("before 1970") << qint64(-1500);
    }
    void importStampsFollowTheClock()
    {
        QFETCH(qint64, micros);
        const Clock::TimePoint moment{std::chrono::microseconds(micros)};
        // Every timestamp the import takes now comes from this fixed moment.
        Clock::setNowForTesting([moment] { return moment; });
        const ImportOutcome outcome = import({u"a@example.com"_s}, std::nullopt);
        // The clock is reset before any QCOMPARE, because a failed comparison returns from the
        // test and would otherwise leave the fixed clock in place for later tests.
        Clock::setNowForTesting({});
        QCOMPARE(outcome.error, QString());
        const EmailAddress stored = *TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"a@example.com"_s));
        QCOMPARE(stored.createdAt, std::optional<QString>(Clock::timestamp(moment)));
        QCOMPARE(stored.updatedAt, std::optional<QString>(Clock::timestamp(moment)));
    }

    void addressPattern_data()
    {
        // Each row checks one text against the address check. Accepted text is reported as added
        // and stored unchanged; rejected text is refused with Invalid format and not stored.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << u"user@example.com"_s << true;
        QTest::newRow("domain without a dot") << u"user@localhost"_s << true;
        QTest::newRow("dots and plus") << u"first.last+tag@mail.example.co.uk"_s << true;
        QTest::newRow("capitals and digits") << u"USER99@EXAMPLE9.COM"_s << true;
        QTest::newRow("apostrophe") << u"o'brien@example.com"_s << true;
        QTest::newRow("comma, inside the +-/ range") << u"x,y@example.com"_s << true;
        QTest::newRow("hyphen inside a label") << u"user@mail-server.example.com"_s << true;
        // 63 letters is the longest label accepted here; the 64-letter row below is refused.
        QTest::newRow("63-letter label") << (u"user@"_s + QString(63, u'a') + u".com"_s) << true;
        QTest::newRow("domain starts with a hyphen") << u"user@-example.com"_s << false;
        QTest::newRow("label ends with a hyphen") << u"user@example-.com"_s << false;
        QTest::newRow("Cyrillic local part") << u"иван@example.com"_s << false;
        QTest::newRow("Cyrillic domain") << u"user@пример.рф"_s << false;
        QTest::newRow("empty label") << u"user@example..com"_s << false;
        QTest::newRow("trailing dot") << u"user@example.com."_s << false;
        QTest::newRow("underscore in domain") << u"user@exa_mple.com"_s << false;
        QTest::newRow("64-letter label") << (u"user@"_s + QString(64, u'a') + u".com"_s) << false;
        QTest::newRow("no local part") << u"@example.com"_s << false;
        QTest::newRow("no domain") << u"user@"_s << false;
        QTest::newRow("two at signs") << u"user@@example.com"_s << false;
        QTest::newRow("inner blank") << u"us er@example.com"_s << false;
        QTest::newRow("no at sign") << u"user.example.com"_s << false;
        // A line break inside the text is not trimmed away, so the whole text is refused.
        QTest::newRow("line break inside") << u"user@example.com\nx@y.z"_s << false;
    }
    void addressPattern()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const ImportOutcome outcome = import({text}, std::nullopt);
        QCOMPARE(outcome.events, QStringList{text + (accepted ? u" added"_s : u" refused (Invalid format)"_s)});
        QCOMPARE(baseEmails(), accepted ? QStringList{text} : QStringList());
    }

    void importFailureRollsBack_data()
    {
        // With a missing group, the first valid address already fails, so only the earlier refusal
        // is reported. With the trigger, two addresses are reported as added before the triggering
        // one fails.
        QTest::addColumn<bool>("missingGroup");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("error");
        QTest::newRow("group that does not exist")
            << true << QStringList{u"bad refused (Invalid format)"_s} << u"FOREIGN KEY constraint failed"_s;
        QTest::newRow("failure in the middle")
            << false << QStringList{u"bad refused (Invalid format)"_s, u"a@example.com added"_s, u"b@example.com added"_s}
            << u"disk gone"_s;
    }
    void importFailureRollsBack()
    {
        QFETCH(bool, missingGroup);
        QFETCH(QStringList, events);
        QFETCH(QString, error);
        const qint64 group = addGroup(u"Группа"_s);
        QCOMPARE(import({u"kept@example.com"_s}, group).error, QString());
        // The trigger aborts the insert of one specific address with its own message, so the
        // import can fail partway through.
        execute(u"CREATE TRIGGER fail_on_boom BEFORE INSERT ON email_addresses WHEN NEW.email = 'boom@example.com' "
                "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"_s);

        // The DAO is expected to log the failure at info level, followed by the error text.
        // ignoreMessage keeps the line out of the output, and QtTest flags the test if it never
        // arrives.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Ошибка в транзакции: .*"_s + error));
        const ImportOutcome outcome = import({u"bad"_s, u"a@example.com"_s, u"b@example.com"_s, u"boom@example.com"_s,
                                              u"c@example.com"_s},
                                             missingGroup ? group + 100 : group);
        // The address after the failing one is never reported, because the stream ends at the
        // error.
        QCOMPARE(outcome.events, events);
        QVERIFY2(outcome.error.contains(error), qPrintable(outcome.error));
        // The addresses reported as added were rolled back too; only the address stored before
        // this import remains.
        QCOMPARE(baseEmails(), QStringList{u"kept@example.com"_s});
        QCOMPARE(groupEmails(group), QStringList{u"kept@example.com"_s});
        // The connection is out of the transaction and takes the next import.
        QCOMPARE(import({u"after@example.com"_s}, group).events, QStringList{u"after@example.com added"_s});
    }

    void eventsWaitUntilRead()
    {
        const qint64 group = addGroup(u"Большая"_s);
        QStringList input;
        QStringList expected;
        for (int i = 0; i < 3000; ++i) {
            input.append(u"user%1@example.com"_s.arg(i));
            expected.append(u"user%1@example.com added"_s.arg(i));
        }
        QCoro::AsyncGenerator<RecordMap> stream = EmailGroupDao().importEmailsToGroup(input, group);
        // The import runs without a reader; a later request waits for it to finish.
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailCountByGroupId(group)), 3000);
        // Events produced while nobody was reading are still delivered afterwards, all 3000 of
        // them and in input order.
        const ImportOutcome outcome = TestSupport::await(readAll(std::move(stream)));
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.events, expected);
    }

    void readerThatSpinsTheEventLoopMissesNothing()
    {
        const qint64 group = addGroup(u"Группа"_s);
        QStringList input;
        QStringList expected;
        for (int i = 0; i < 3000; ++i) {
            input.append(u"user%1@example.com"_s.arg(i));
            expected.append(u"user%1@example.com added"_s.arg(i));
        }
        // The rest of the import, its later batches and its end arrive while the reader
        // still holds the first event.
        const ImportOutcome outcome =
            TestSupport::await(readAll(EmailGroupDao().importEmailsToGroup(input, group), -1, 500));
        QCOMPARE(outcome.error, QString());
        // The sizes are compared first, so a dropped event shows up as a count mismatch before the
        // full list is compared.
        QCOMPARE(outcome.events.size(), expected.size());
        QCOMPARE(outcome.events, expected);
    }

    void readerMayLeaveEarly()
    {
        const qint64 group = addGroup(u"Группа"_s);
        QStringList input;
        for (int i = 0; i < 2000; ++i)
            input.append(u"user%1@example.com"_s.arg(i));
        // With limit 2, reading stops after two events, and the stream is destroyed with the rest
        // unread when readAll returns.
        const ImportOutcome firstTwo = TestSupport::await(readAll(EmailGroupDao().importEmailsToGroup(input, group), 2));
        QCOMPARE(firstTwo.events, (QStringList{u"user0@example.com added"_s, u"user1@example.com added"_s}));
        // The rest of the import goes on and its events are dropped unread.
        QCOMPARE(TestSupport::await(EmailGroupDao().getEmailCountByGroupId(group)), 2000);
        // Spins the event loop so that work still queued after the reader left runs inside this
        // test function.
        QTest::qWait(50);
    }
};

// Builds main around a QCoreApplication, without any GUI, and runs every test slot.
QTEST_GUILESS_MAIN(TestEmailGroupDao)
#include "tst_email_group_dao.moc"
