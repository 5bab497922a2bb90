/*
 * Builds the three folded do-not-write sets in one database job. unsubscribes rows are split into
 * bad addresses and unsubscribes by their campaign_id, and blacklisted email_addresses rows form
 * the third set. Every address is folded before insertion, so lookups must use folded addresses
 * too.
 */
#include "data/do_not_write_dao.h"

#include "models/email_address.h"
#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

QCoro::Task<DoNotWriteDao::FoldedLists> DoNotWriteDao::readFolded(qint64 badAddressCampaignId) const
{
    DatabaseService::Job<FoldedLists> job = [badAddressCampaignId](SqlConnection &connection) {
        FoldedLists lists;
        SqlStatement unsubscribes = connection.prepare(u"SELECT email, campaign_id FROM unsubscribes"_s);
        while (unsubscribes.step()) {
            const Value email = unsubscribes.column(0);
            // Emails that are not text, such as NULL, are skipped.
            if (!email.isString())
                continue;
            const Value campaign = unsubscribes.column(1);
            // A row is a bad address only when campaign_id is an integer equal to the marking id.
            // With marking id 5, a row with 5 goes to badAddresses, while NULL, text or 6 goes to
            // unsubscribed.
            const bool bad = campaign.isInt() && campaign.toInt() == badAddressCampaignId;
            (bad ? lists.badAddresses : lists.unsubscribed).insert(EmailAddress::fold(email.toString()));
        }
        SqlStatement blacklisted = connection.prepare(u"SELECT email FROM email_addresses WHERE is_blacklisted = 1"_s);
        while (blacklisted.step()) {
            const Value email = blacklisted.column(0);
            if (email.isString())
                lists.blacklisted.insert(EmailAddress::fold(email.toString()));
        }
        return lists;
    };
    co_return co_await m_database.run<FoldedLists>(std::move(job));
}

} // namespace quillora
