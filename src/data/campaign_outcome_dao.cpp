/*
 * Keeps what each address came to in a campaign, in the campaign_outcomes table, with every job
 * run through DatabaseService. Rows are matched by a text key that outcomesOf, record and forget
 * all build with campaignKey. Outcomes are stored as the lower-case names from name(), and
 * outcomeNamed maps them back.
 */
#include "data/campaign_outcome_dao.h"

#include "data/store/local_storage_service.h"

using namespace Qt::StringLiterals;

namespace quillora {
namespace {

// The campaign as the rows name it: the account's folder, the id and the creation time.
QString campaignKey(const Campaign &campaign)
{
    // The parts are joined by newlines: folder "acc", id 7 and creation time "t" give "acc\n7\nt".
    // A campaign without an id or time gets 0 and an empty time, so all such campaigns of an
    // account share one key.
    return LocalStorageService::accountFolder() + u'\n' + QString::number(campaign.id.value_or(0)) + u'\n'
        + campaign.createdAt.value_or(QString());
}

std::optional<CampaignOutcomeDao::Outcome> outcomeNamed(const QString &name)
{
    using Outcome = CampaignOutcomeDao::Outcome;
    // Each enumerator's name is compared in turn, and text matching none gives nullopt. An
    // enumerator left out of this list would read back as unknown.
    for (const Outcome outcome : {Outcome::Sent, Outcome::Failed, Outcome::Skipped, Outcome::Deferred, Outcome::Attempted,
                                  Outcome::Unconfirmed}) {
        if (CampaignOutcomeDao::name(outcome) == name)
            return outcome;
    }
    return std::nullopt;
}

} // namespace

QString CampaignOutcomeDao::name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Sent:
        return u"sent"_s;
    case Outcome::Failed:
        return u"failed"_s;
    case Outcome::Skipped:
        return u"skipped"_s;
    case Outcome::Deferred:
        return u"deferred"_s;
    case Outcome::Attempted:
        return u"attempted"_s;
    case Outcome::Unconfirmed:
        return u"unconfirmed"_s;
    }
    // Reached only for a value outside the enumerators, such as a cast integer, which gets an
    // empty name.
    return {};
}

QCoro::Task<QHash<QString, CampaignOutcomeDao::Outcome>> CampaignOutcomeDao::outcomesOf(Campaign campaign) const
{
    const QString key = campaignKey(campaign);
    DatabaseService::Job<QHash<QString, Outcome>> job = [key](SqlConnection &connection) {
        QHash<QString, Outcome> outcomes;
        SqlStatement rows = connection.prepare(u"SELECT email, outcome FROM campaign_outcomes WHERE campaign = ?"_s);
        rows.bind({Value(key)});
        while (rows.step()) {
            const Value email = rows.column(0);
            const Value outcome = rows.column(1);
            // Rows whose email or outcome is not text, such as NULL, are skipped.
            if (!email.isString() || !outcome.isString())
                continue;
            // An outcome this version does not know was written by a newer one: the address
            // was dealt with.
            outcomes.insert(email.toString(), outcomeNamed(outcome.toString()).value_or(Outcome::Attempted));
        }
        return outcomes;
    };
    // The job captures the key by value because it runs on the database thread, apart from this
    // coroutine's frame.
    co_return co_await m_database.run<QHash<QString, Outcome>>(std::move(job));
}

QCoro::Task<void> CampaignOutcomeDao::record(Campaign campaign, QList<Entry> entries) const
{
    // An empty list returns without opening a transaction.
    if (entries.isEmpty())
        co_return;
    const QString key = campaignKey(campaign);
    // One prepared statement is reused for every entry inside the single transaction. The outcome
    // goes in as its name.
    DatabaseService::Job<void> job = [key, entries](SqlConnection &connection) {
        SqlStatement insert = connection.prepare(
            u"INSERT OR REPLACE INTO campaign_outcomes (campaign, email, outcome) VALUES (?, ?, ?)"_s);
        for (const Entry &entry : entries)
            insert.execute({Value(key), Value(entry.email), Value(name(entry.outcome))});
    };
    co_await m_database.transaction<void>(std::move(job));
}

QCoro::Task<void> CampaignOutcomeDao::forget(Campaign campaign) const
{
    const QString key = campaignKey(campaign);
    DatabaseService::Job<void> job = [key](SqlConnection &connection) {
        // Only rows under this account's key for the campaign are removed.
        connection.execute(u"DELETE FROM campaign_outcomes WHERE campaign = ?"_s, {Value(key)});
    };
    co_await m_database.run<void>(std::move(job));
}

} // namespace quillora
