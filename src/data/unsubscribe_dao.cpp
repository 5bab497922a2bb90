/*
 * Runs the unsubscribe-list queries, each as a lambda handed to the DAO's DatabaseService through
 * run or, for the batch insert, transaction. Single lookups go through findByEmail. The bulk
 * inserts first read every stored address once into a set of folded addresses, then add each
 * address they accept to that set, so an address that is already stored, or repeated in the input,
 * is inserted at most once. The batch insert reuses one prepared statement inside a transaction;
 * insertNewUnsubscribes inserts row by row and counts the rows added.
 */
#include "data/unsubscribe_dao.h"

#include "models/email_address.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace quillora {
namespace {

const QString unsubscribesTable = u"unsubscribes"_s;
const QStringList unsubscribeColumns{u"id"_s, u"email"_s, u"campaign_id"_s, u"created_at"_s};

// An address is listed whatever its letter case.
std::optional<Unsubscribe> findByEmail(SqlConnection &connection, const QString &email)
{
    // Only the first matching row is used; with no row the lookup gives nothing, otherwise the row
    // becomes a record through Unsubscribe::fromMap.
    const std::optional<RecordMap> row = connection.queryFirstByEmail(unsubscribesTable, email);
    if (!row)
        return std::nullopt;
    return Unsubscribe::fromMap(*row);
}

// Every stored address in folded form, so the bulk inserts compare each new address against a set
// instead of querying per entry; a row whose email is not a string, such as NULL, is left out.
QSet<QString> listedEmails(SqlConnection &connection)
{
    QSet<QString> listed;
    SqlStatement emails = connection.prepare(u"SELECT email FROM unsubscribes"_s);
    while (emails.step()) {
        const Value email = emails.column(0);
        if (email.isString())
            listed.insert(EmailAddress::fold(email.toString()));
    }
    return listed;
}

} // namespace

QCoro::Task<qint64> UnsubscribeDao::insertUnsubscribe(Unsubscribe entry) const
{
    // The entry is captured by copy, so the lambda holds its own record rather than depending on
    // the caller's argument.
    return m_database.run<qint64>([entry](SqlConnection &connection) -> qint64 {
        if (findByEmail(connection, entry.email))
            return 0;
        return connection.insertOrIgnore(unsubscribesTable, entry.toMap(), unsubscribeColumns);
    });
}

QCoro::Task<void> UnsubscribeDao::insertBatchUnsubscribes(QList<Unsubscribe> entries) const
{
    return m_database.transaction<void>([entries](SqlConnection &connection) {
        // One read of what is listed, so a long file costs one pass, not a scan per line.
        QSet<QString> listed = listedEmails(connection);
        SqlStatement insert = connection.prepare(
            u"INSERT OR IGNORE INTO unsubscribes (id, email, campaign_id, created_at) VALUES (?, ?, ?, ?)"_s);
        for (const Unsubscribe &entry : entries) {
            const QString folded = EmailAddress::fold(entry.email);
            if (listed.contains(folded))
                continue;
            listed.insert(folded);
            const RecordMap map = entry.toMap();
            insert.execute({map.value(u"id"_s), map.value(u"email"_s), map.value(u"campaign_id"_s), map.value(u"created_at"_s)});
        }
    });
}

QCoro::Task<int> UnsubscribeDao::insertNewUnsubscribes(QList<Unsubscribe> entries) const
{
    return m_database.run<int>([entries](SqlConnection &connection) {
        QSet<QString> listed = listedEmails(connection);
        int added = 0;
        for (const Unsubscribe &entry : entries) {
            const QString folded = EmailAddress::fold(entry.email);
            if (listed.contains(folded))
                continue;
            // Marked as listed even when insertOrIgnore adds nothing, so a repeat later in entries
            // is skipped and is not counted.
            listed.insert(folded);
            // Only an insert reporting a result above zero adds to the returned count.
            if (connection.insertOrIgnore(unsubscribesTable, entry.toMap(), unsubscribeColumns) > 0)
                ++added;
        }
        return added;
    });
}

QCoro::Task<QList<Unsubscribe>> UnsubscribeDao::getAllUnsubscribes() const
{
    return m_database.run<QList<Unsubscribe>>([](SqlConnection &connection) {
        QList<Unsubscribe> result;
        for (const RecordMap &row : connection.query(u"SELECT * FROM unsubscribes ORDER BY id DESC"_s))
            result.append(Unsubscribe::fromMap(row));
        return result;
    });
}

QCoro::Task<std::optional<Unsubscribe>> UnsubscribeDao::getUnsubscribeByEmail(QString email) const
{
    return m_database.run<std::optional<Unsubscribe>>([email](SqlConnection &connection) { return findByEmail(connection, email); });
}

QCoro::Task<bool> UnsubscribeDao::isEmailUnsubscribed(QString email) const
{
    return m_database.run<bool>([email](SqlConnection &connection) { return findByEmail(connection, email).has_value(); });
}

QCoro::Task<std::optional<qint64>> UnsubscribeDao::getCampaignIdForEmail(QString email) const
{
    return m_database.run<std::optional<qint64>>([email](SqlConnection &connection) -> std::optional<qint64> {
        const std::optional<Unsubscribe> entry = findByEmail(connection, email);
        // Empty in two cases: no row matches, or the matched row holds no campaign id.
        return entry ? entry->campaignId : std::nullopt;
    });
}

QCoro::Task<int> UnsubscribeDao::deleteUnsubscribe(qint64 id) const
{
    return m_database.run<int>(
        [id](SqlConnection &connection) { return int(connection.execute(u"DELETE FROM unsubscribes WHERE id = ?"_s, {id})); });
}

} // namespace quillora
