#include "data/unsubscribe_dao.h"

using namespace Qt::StringLiterals;

namespace quillora {
namespace {

const QString unsubscribesTable = u"unsubscribes"_s;
const QStringList unsubscribeColumns{u"id"_s, u"email"_s, u"campaign_id"_s, u"created_at"_s};

std::optional<Unsubscribe> findByEmail(SqlConnection &connection, const QString &email)
{
    const auto row = connection.queryFirst(u"SELECT * FROM unsubscribes WHERE email = ?"_s, {email});
    if (!row)
        return std::nullopt;
    return Unsubscribe::fromMap(*row);
}

} // namespace

QCoro::Task<qint64> UnsubscribeDao::insertUnsubscribe(Unsubscribe entry) const
{
    const RecordMap row = entry.toMap();
    co_return co_await m_database.run<qint64>(
        [row](SqlConnection &connection) { return connection.insertOrIgnore(unsubscribesTable, row, unsubscribeColumns); });
}

QCoro::Task<void> UnsubscribeDao::insertBatchUnsubscribes(QList<Unsubscribe> entries) const
{
    ValueList rows;
    rows.reserve(size_t(entries.size()));
    for (const Unsubscribe &entry : entries) {
        const RecordMap map = entry.toMap();
        rows.push_back(ValueList{map.value(u"id"_s), map.value(u"email"_s), map.value(u"campaign_id"_s), map.value(u"created_at"_s)});
    }
    co_await m_database.transaction<void>([rows](SqlConnection &connection) {
        SqlStatement insert = connection.prepare(
            u"INSERT OR IGNORE INTO unsubscribes (id, email, campaign_id, created_at) VALUES (?, ?, ?, ?)"_s);
        for (const Value &row : rows)
            insert.execute(row.toList());
    });
}

QCoro::Task<QList<Unsubscribe>> UnsubscribeDao::getAllUnsubscribes() const
{
    co_return co_await m_database.run<QList<Unsubscribe>>([](SqlConnection &connection) {
        QList<Unsubscribe> result;
        for (const RecordMap &row : connection.query(u"SELECT * FROM unsubscribes ORDER BY id DESC"_s))
            result.append(Unsubscribe::fromMap(row));
        return result;
    });
}

QCoro::Task<std::optional<Unsubscribe>> UnsubscribeDao::getUnsubscribeByEmail(QString email) const
{
    co_return co_await m_database.run<std::optional<Unsubscribe>>(
        [email](SqlConnection &connection) { return findByEmail(connection, email); });
}

QCoro::Task<bool> UnsubscribeDao::isEmailUnsubscribed(QString email) const
{
    co_return (co_await getUnsubscribeByEmail(std::move(email))).has_value();
}

QCoro::Task<std::optional<qint64>> UnsubscribeDao::getCampaignIdForEmail(QString email) const
{
    const std::optional<Unsubscribe> entry = co_await getUnsubscribeByEmail(std::move(email));
    co_return entry ? entry->campaignId : std::nullopt;
}

QCoro::Task<int> UnsubscribeDao::deleteUnsubscribe(qint64 id) const
{
    co_return int(co_await m_database.run<qint64>(
        [id](SqlConnection &connection) { return connection.execute(u"DELETE FROM unsubscribes WHERE id = ?"_s, {id}); }));
}

} // namespace quillora
