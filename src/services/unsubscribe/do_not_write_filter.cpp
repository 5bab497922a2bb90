#include "services/unsubscribe/do_not_write_filter.h"

#include "models/email_address.h"
#include "models/value.h"
#include "data/sqlite/database_service.h"
#include "services/unsubscribe/do_not_write_lists.h"
#include "data/sqlite/sql_connection.h"

using namespace Qt::StringLiterals;

namespace quillora {

QCoro::Task<DoNotWriteFilter> DoNotWriteFilter::load()
{
    // One job on the database thread reads both tables column by column and folds there: the
    // lists can hold 100k rows, and neither row maps nor the folding belong on the window's
    // thread.
    const DatabaseService database;
    co_return co_await database.run<DoNotWriteFilter>([](SqlConnection &connection) {
        DoNotWriteFilter filter;
        SqlStatement unsubscribes = connection.prepare(u"SELECT email, campaign_id FROM unsubscribes"_s);
        while (unsubscribes.step()) {
            const Value email = unsubscribes.column(0);
            if (!email.isString())
                continue;
            const Value campaign = unsubscribes.column(1);
            const bool bad = campaign.isInt() && campaign.toInt() == DoNotWriteLists::kBadEmailCampaignId;
            (bad ? filter.m_badAddresses : filter.m_unsubscribed).insert(EmailAddress::fold(email.toString()));
        }
        SqlStatement blacklisted = connection.prepare(u"SELECT email FROM email_addresses WHERE is_blacklisted = 1"_s);
        while (blacklisted.step()) {
            const Value email = blacklisted.column(0);
            if (email.isString())
                filter.m_blacklisted.insert(EmailAddress::fold(email.toString()));
        }
        return filter;
    });
}

DoNotWriteFilter::Verdict DoNotWriteFilter::verdict(const QString &email, bool ignoreBad) const
{
    const QString folded = EmailAddress::fold(email);
    if (m_blacklisted.contains(folded))
        return Verdict::Blacklisted;
    if (!ignoreBad && m_badAddresses.contains(folded))
        return Verdict::BadAddress;
    if (m_unsubscribed.contains(folded))
        return Verdict::Unsubscribed;
    return Verdict::Send;
}

bool DoNotWriteFilter::isBadAddress(const QString &email) const
{
    return m_badAddresses.contains(EmailAddress::fold(email));
}

QString DoNotWriteFilter::skipLine(Verdict verdict, const QString &email)
{
    switch (verdict) {
    case Verdict::Blacklisted:
        return u"⛔ Пропущен [ЧС] "_s + email + u" — адрес в чёрном списке"_s;
    case Verdict::BadAddress:
        return u"⛔ Пропущен [БЭД_ЕМАЙЛ] "_s + email + u" — адрес в списке невалидных"_s;
    case Verdict::Unsubscribed:
        return u"⛔ Пропущен [Отписка] "_s + email + u" — адрес отписался от рассылки"_s;
    case Verdict::Send:
        break;
    }
    return {};
}

} // namespace quillora
