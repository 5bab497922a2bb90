/*
 * Reads and writes address groups, their members and addresses, each method handing a job to
 * DatabaseService so that the SQL runs on the database thread. Query rows come back as RecordMap
 * values and are turned into records by records(). The bulk import runs as a detached coroutine:
 * runImport inserts addresses and memberships in one transaction. ImportReport sends its events
 * and log lines in batches through the progress channel. The handler on the receiving side prints
 * the log and pushes events into the EmailImportStream that importEmailsToGroup returns. Group
 * deletion reports its progress through the same channel, in slices of 5000 addresses.
 */
#include "data/email_group_dao.h"

#include "data/email_import_stream.h"
#include "platform/clock.h"
#include "platform/console.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace quillora {
namespace {

const QString groupsTable = u"email_groups"_s;
const QString addressesTable = u"email_addresses"_s;
// The columns passed with each record to insertOrIgnore and updateById.
const QStringList groupColumns{u"id"_s, u"name"_s, u"description"_s, u"created_at"_s, u"updated_at"_s};
// No "group_id": that field of the record has no column.
const QStringList addressColumns{u"id"_s,           u"email"_s,      u"is_valid"_s,  u"is_blacklisted"_s,
                                 u"last_checked"_s, u"created_at"_s, u"updated_at"_s};

// The left join keeps a group with no members, with email_count 0. Callers append their own WHERE
// clause and GROUP BY g.id.
const QString groupsWithCount = u"SELECT g.id, g.name, g.description, g.created_at, g.updated_at, "
                                "COUNT(m.emailId) AS email_count "
                                "FROM email_groups g LEFT JOIN email_group_members m ON m.groupId = g.id "_s;

// The whole trimmed text must match. Domain labels are 1 to 63 letters, digits or hyphens, neither
// starting nor ending with a hyphen, and joined by dots.
const QString addressPattern =
    u"^[a-zA-Z0-9.a-zA-Z0-9.!#$%&'*+-/=?^_`{|}~]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"_s;

const QString importLog = u"[DAO.importEmailsToGroup] "_s;

// Converts each row with the record's fromMap, keeping the row order.
template <typename Record>
QList<Record> records(const QList<RecordMap> &rows)
{
    QList<Record> result;
    result.reserve(rows.size());
    for (const RecordMap &row : rows)
        result.append(Record::fromMap(row));
    return result;
}

// Events and log lines of a running import, handed to the main thread in batches: one
// queued call per event would cost more than the insert it reports.
class ImportReport {
public:
    // The timer starts here, so the first flush can come 50 ms after the report was made.
    explicit ImportReport(const DatabaseService::Progress &progress) : m_progress(progress) { m_sinceFlush.start(); }

    // A batch goes out after 512 events or 50 ms since the last flush, whichever comes first. This
    // is checked only as events arrive, so a long stretch with no event sends nothing.
    void event(const QString &email, bool added, const QString &reason = {})
    {
        RecordMap map;
        map.reserve(reason.isEmpty() ? 2 : 3);
        map.append(u"email"_s, email);
        map.append(u"added"_s, added);
        if (!reason.isEmpty())
            map.append(u"reason"_s, reason);
        m_events.push_back(std::move(map));
        if (m_events.size() >= 512 || m_sinceFlush.elapsed() >= 50)
            flush();
    }

    // Log lines wait for the next flush, which only an event or an explicit flush triggers.
    void log(const QString &line) { m_log.push_back(line); }

    // Log and events go out together in one map, and both lists are emptied. Nothing is sent when
    // both are empty, but the timer restarts either way.
    void flush()
    {
        if (!m_events.empty() || !m_log.empty())
            m_progress.send(RecordMap{{u"log"_s, std::exchange(m_log, {})}, {u"events"_s, std::exchange(m_events, {})}});
        m_sinceFlush.restart();
    }

private:
    // A reference to the channel the job receives, so the report must not outlive that job call.
    const DatabaseService::Progress &m_progress;
    ValueList m_events;
    ValueList m_log;
    QElapsedTimer m_sinceFlush;
};

// The import writes two time stamps per address. Turning a moment into local time costs a
// time-zone look-up each time, while within one second the text differs only in its
// fraction: the date and time part is made once per second and the fraction added here.
class StampMaker {
public:
    // Binds the local time stamp of this moment as the given parameter.
    void bindNow(SqlStatement &statement, int index)
    {
        const qint64 micros = Clock::now().time_since_epoch().count();
        qint64 second = micros / 1000000;
        qint64 fraction = micros % 1000000;
        // Division truncates toward zero, so a moment before the epoch gives a negative remainder.
        // For example, -1 µs becomes second -1 and fraction 999999.
        if (fraction < 0) {
            fraction += 1000000;
            second -= 1;
        }
        // m_prefixSize 0 forces a first build even when the moment falls in second 0.
        if (second != m_second || m_prefixSize == 0) {
            // "yyyy-MM-ddTHH:mm:ss." of the whole second, as the clock writes it.
            const QByteArray whole =
                Clock::timestamp(Clock::TimePoint(std::chrono::microseconds(second * 1000000))).toUtf8();
            // The last three characters of the whole-second stamp are dropped, which keeps the
            // dot. The cap of 42 leaves room for six fraction digits in the 48-byte buffer. A
            // 23-character stamp, for example, gives a 20-character prefix.
            m_prefixSize = int(qMin<qsizetype>(whole.size() - 3, qsizetype(sizeof(m_text) - 6)));
            std::memcpy(m_text, whole.constData(), size_t(m_prefixSize));
            m_second = second;
        }
        int size = m_prefixSize;
        // Milliseconds are always written, and microseconds only when they are not zero. Fraction
        // 123000 gives ".123", and 123456 gives ".123456".
        putThreeDigits(size, fraction / 1000);
        if (fraction % 1000 != 0)
            putThreeDigits(size, fraction % 1000);
        statement.bindText(index, m_text, size);
    }

private:
    void putThreeDigits(int &size, qint64 value)
    {
        m_text[size++] = char('0' + value / 100);
        m_text[size++] = char('0' + value / 10 % 10);
        m_text[size++] = char('0' + value % 10);
    }

    qint64 m_second = 0;
    int m_prefixSize = 0;
    char m_text[48] = {};
};

// Runs inside the caller's transaction. For each address it trims and checks the text, inserts the
// address or finds its existing id, adds the membership, and reports one event.
void runImport(SqlConnection &connection, const QStringList &emails, std::optional<qint64> groupId, ImportReport &report)
{
    // Whether an address is in the group already (before the import or earlier in this
    // list) is what the membership insert itself finds out: the membership table is the
    // set of the group's addresses, and asking it costs less than keeping a copy of it.
    if (groupId) {
        const auto members =
            connection.queryFirst(u"SELECT COUNT(*) AS count FROM email_group_members WHERE groupId = ?"_s, {*groupId});
        const qint64 count = members ? members->value(u"count"_s).toInt() : 0;
        report.log(importLog + u"Найдено %1 существующих email в группе %2."_s.arg(count).arg(*groupId));
    }

    const QRegularExpression pattern(addressPattern);
    StampMaker stamps;
    SqlStatement insertAddress =
        connection.prepare(u"INSERT OR IGNORE INTO email_addresses (email, created_at, updated_at) VALUES (?, ?, ?)"_s);
    SqlStatement findAddress = connection.prepare(u"SELECT id FROM email_addresses WHERE email = ?"_s);
    SqlStatement insertMember =
        connection.prepare(u"INSERT OR IGNORE INTO email_group_members (groupId, emailId) VALUES (?, ?)"_s);

    for (const QString &raw : emails) {
        const QString email = raw.trimmed();
        // The rejected address is reported trimmed, as it was checked.
        if (!pattern.match(email).hasMatch()) {
            report.log(importLog + u"Пропущен email (неверный формат): "_s + email);
            report.event(email, false, u"Invalid format"_s);
            continue;
        }

        const QByteArray utf8 = email.toUtf8();
        // Each statement is reset before binding, so the three prepared statements serve every
        // address.
        insertAddress.reset();
        insertAddress.bindText(1, utf8);
        stamps.bindNow(insertAddress, 2);
        stamps.bindNow(insertAddress, 3);
        insertAddress.step();
        qint64 id = 0;
        // changes() is read right after the insert, before any other statement runs. A positive
        // count means a new row. Zero means the email was already stored, and its id is looked up.
        if (connection.changes() > 0) {
            id = connection.lastInsertRowId();
        } else {
            findAddress.reset();
            findAddress.bindText(1, utf8);
            // The exception leaves runImport and ends the whole import with an error.
            if (!findAddress.step())
                throw AppError(u"Ошибка базы данных: адрес %1 не записан и не найден"_s.arg(email));
            id = findAddress.columnInt(0);
        }

        if (groupId) {
            insertMember.reset();
            insertMember.bindInt(1, *groupId);
            insertMember.bindInt(2, id);
            insertMember.step();
            // Zero changes means the membership already existed. This includes an address repeated
            // earlier in the same list.
            if (connection.changes() == 0) {
                report.event(email, false, u"Already in group"_s);
                continue;
            }
        }
        // Without a group, every valid address counts as added, even one that was already stored.
        report.event(email, true);
    }
}

// Takes everything by value because it keeps running after importEmailsToGroup has returned. The
// stream is shared with its reader.
QCoro::Task<void> importBehind(DatabaseService database, QStringList emails, std::optional<qint64> groupId,
                               std::shared_ptr<EmailImportStream> stream)
{
    Console::print(importLog + u"Начат импорт %1 email. Group ID: %2"_s.arg(emails.size())
                                   .arg(groupId ? QString::number(*groupId) : u"null"_s));
    try {
        QCoro::Task<void> import = database.runWithProgress<void>(
            [emails, groupId](SqlConnection &connection, const DatabaseService::Progress &progress) {
                ImportReport report(progress);
                try {
                    // On an error, the pending batch is flushed before rethrowing, so the reader
                    // gets the events up to the failure. The flush after the transaction sends
                    // what remains on success.
                    connection.transaction([&] { runImport(connection, emails, groupId, report); });
                } catch (...) {
                    report.flush();
                    throw;
                }
                report.flush();
            },
            [stream](const Value &batch) {
                // Each batch is one map holding a "log" list and an "events" list, as
                // ImportReport::flush builds it.
                const RecordMap &parts = batch.toMap();
                if (const Value *lines = parts.find(u"log"_s)) {
                    for (const Value &line : lines->toList())
                        Console::print(line.toString());
                }
                if (const Value *events = parts.find(u"events"_s)) {
                    for (const Value &event : events->toList())
                        stream->push(event.toMap());
                }
            });
        co_await import;
        Console::print(importLog + u"Транзакция импорта завершена."_s);
    } catch (const std::exception &error) {
        Console::print(importLog + u"Ошибка в транзакции: "_s + errorText(error));
        stream->fail(errorText(error));
    }
    // Closing comes last in both cases, so the reader's generator ends after the last event and
    // any failure.
    stream->close();
}

} // namespace

QCoro::Task<QList<EmailGroup>> EmailGroupDao::getAllEmailGroups() const
{
    return m_database.run<QList<EmailGroup>>([](SqlConnection &connection) {
        return records<EmailGroup>(connection.query(groupsWithCount + u"GROUP BY g.id ORDER BY g.name"_s));
    });
}

QCoro::Task<std::optional<EmailGroup>> EmailGroupDao::getEmailGroupById(qint64 id) const
{
    return m_database.run<std::optional<EmailGroup>>([id](SqlConnection &connection) -> std::optional<EmailGroup> {
        // An id with no group gives no row, and so nullopt.
        const auto row = connection.queryFirst(groupsWithCount + u"WHERE g.id = ? GROUP BY g.id ORDER BY g.name"_s, {id});
        if (!row)
            return std::nullopt;
        return EmailGroup::fromMap(*row);
    });
}

QCoro::Task<qint64> EmailGroupDao::getEmailCountByGroupId(qint64 groupId) const
{
    return m_database.run<qint64>([groupId](SqlConnection &connection) -> qint64 {
        const auto row = connection.queryFirst(u"SELECT COUNT(*) AS count FROM email_group_members WHERE groupId = ?"_s, {groupId});
        const Value count = row ? row->value(u"count"_s) : Value();
        // A missing row or a count that is not an integer reads as 0.
        return count.isInt() ? count.toInt() : 0;
    });
}

QCoro::Task<EmailGroup> EmailGroupDao::insertEmailGroup(EmailGroup group) const
{
    return m_database.run<EmailGroup>([group](SqlConnection &connection) {
        // The returned group carries the id that insertOrIgnore gives back.
        return group.copyWith(connection.insertOrIgnore(groupsTable, group.toMap(), groupColumns));
    });
}

QCoro::Task<int> EmailGroupDao::updateEmailGroup(EmailGroup group) const
{
    return m_database.run<int>([group](SqlConnection &connection) {
        // The count from updateById is narrowed to int.
        return int(connection.updateById(groupsTable, group.toMap(), groupColumns, group.id));
    });
}

QCoro::Task<void> EmailGroupDao::deleteEmailGroup(qint64 id, bool deleteAddresses, DeleteProgress onProgress) const
{
    return m_database.runWithProgress<void>(
        [id, deleteAddresses](SqlConnection &connection, const DatabaseService::Progress &progress) {
            connection.transaction([&] {
                if (deleteAddresses) {
                    const auto members = connection.queryFirst(
                        u"SELECT COUNT(*) AS count FROM email_group_members WHERE groupId = ?"_s, {id});
                    const qint64 total = members ? members->value(u"count"_s).toInt() : 0;
                    // In slices, so that the screen can show how far it got; each slice takes
                    // the first members left, as the cascade removes the ones deleted.
                    SqlStatement slice = connection.prepare(
                        u"DELETE FROM email_addresses WHERE id IN "
                        "(SELECT emailId FROM email_group_members WHERE groupId = ? LIMIT 5000)"_s);
                    qint64 done = 0;
                    // Progress starts at 0 of total. With 12000 members, the reports are 0/12000,
                    // 5000/12000, 10000/12000 and 12000/12000, and then an empty slice ends the
                    // loop.
                    progress.send(ValueList{0, total});
                    for (;;) {
                        slice.reset();
                        slice.bindInt(1, id);
                        slice.step();
                        // This counts only the email_addresses rows that this slice's statement
                        // deleted.
                        const qint64 deleted = connection.changes();
                        if (deleted == 0)
                            break;
                        done += deleted;
                        progress.send(ValueList{done, total});
                    }
                }
                // The group row goes last, inside the same transaction. With deleteAddresses
                // false, its addresses stay in the database.
                connection.execute(u"DELETE FROM email_groups WHERE id = ?"_s, {id});
            });
        },
        [onProgress = std::move(onProgress)](const Value &value) {
            const ValueList &counts = value.toList();
            // Values that are not a pair are ignored, and a missing callback is allowed.
            if (onProgress && counts.size() == 2)
                onProgress(counts.at(0).toInt(), counts.at(1).toInt());
        });
}

QCoro::Task<QList<EmailAddress>> EmailGroupDao::getAllEmailAddresses() const
{
    return m_database.run<QList<EmailAddress>>([](SqlConnection &connection) {
        return records<EmailAddress>(connection.query(u"SELECT * FROM email_addresses ORDER BY id"_s));
    });
}

QCoro::Task<QList<EmailAddress>> EmailGroupDao::getEmailsByGroupId(qint64 groupId) const
{
    return m_database.run<QList<EmailAddress>>([groupId](SqlConnection &connection) {
        return records<EmailAddress>(connection.query(u"SELECT a.* FROM email_addresses a "
                                                      "JOIN email_group_members m ON m.emailId = a.id "
                                                      "WHERE m.groupId = ? ORDER BY a.id"_s,
                                                      {groupId}));
    });
}

// Keyset paging: pass the last emailId of the previous page as afterId, and a value below every id
// to start. A negative limit becomes 0 and gives an empty page.
QCoro::Task<QList<EmailAddress>> EmailGroupDao::getEmailPageByGroupId(qint64 groupId, qint64 afterId, int limit) const
{
    return m_database.run<QList<EmailAddress>>([groupId, afterId, limit](SqlConnection &connection) {
        // The membership's primary key (groupId, emailId) walks the page in order from its start.
        return records<EmailAddress>(connection.query(u"SELECT a.* FROM email_group_members m "
                                                      "JOIN email_addresses a ON a.id = m.emailId "
                                                      "WHERE m.groupId = ? AND m.emailId > ? "
                                                      "ORDER BY m.emailId LIMIT ?"_s,
                                                      {groupId, afterId, qint64(std::max(limit, 0))}));
    });
}

QCoro::Task<std::optional<EmailAddress>> EmailGroupDao::getEmailAddressByEmail(QString email) const
{
    return m_database.run<std::optional<EmailAddress>>([email](SqlConnection &connection) -> std::optional<EmailAddress> {
        const std::optional<RecordMap> row = connection.queryFirstByEmail(addressesTable, email);
        if (!row)
            return std::nullopt;
        return EmailAddress::fromMap(*row);
    });
}

QCoro::Task<qint64> EmailGroupDao::insertEmailAddress(EmailAddress address) const
{
    return m_database.run<qint64>([address](SqlConnection &connection) {
        // Returns the id that insertOrIgnore reports for the row.
        return connection.insertOrIgnore(addressesTable, address.toMap(), addressColumns);
    });
}

QCoro::Task<int> EmailGroupDao::updateEmailAddress(EmailAddress address) const
{
    return m_database.run<int>([address](SqlConnection &connection) {
        return int(connection.updateById(addressesTable, address.toMap(), addressColumns, address.id));
    });
}

QCoro::Task<void> EmailGroupDao::clearAllEmailAddresses() const
{
    return m_database.run<void>([](SqlConnection &connection) { connection.execute(u"DELETE FROM email_addresses"_s); });
}

QCoro::AsyncGenerator<RecordMap> EmailGroupDao::importEmailsToGroup(QStringList emails, std::optional<qint64> groupId) const
{
    auto stream = std::make_shared<EmailImportStream>();
    // Runs on its own; the stream keeps what it reports until the reader takes it.
    importBehind(m_database, std::move(emails), groupId, stream);
    // The reader gets events as batches arrive, until importBehind closes or fails the stream.
    return EmailImportStream::read(stream);
}

} // namespace quillora
