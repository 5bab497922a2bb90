/*
 * Sorts every unsubscribe row and every blacklisted address, each folded by EmailAddress::fold,
 * into three sets, so that each later check is a plain set lookup. load reads both sources and
 * builds the filter. verdict checks an address against the sets in a fixed order. skipLine turns a
 * verdict into the log line for a skipped address.
 */
#include "services/do_not_write_filter.h"

#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "models/email_address.h"
#include "services/do_not_write_lists.h"

using namespace Qt::StringLiterals;

namespace quillora {

DoNotWriteFilter::DoNotWriteFilter(const QList<Unsubscribe> &rows, const QStringList &blacklisted)
{
    m_blacklisted.reserve(blacklisted.size());
    for (const QString &email : blacklisted)
        m_blacklisted.insert(EmailAddress::fold(email));
    for (const Unsubscribe &row : rows) {
        // A row whose campaign is kBadEmailCampaignId marks the address as invalid; a row with any
        // other campaign id counts as an unsubscribe.
        QSet<QString> &list = row.campaignId == DoNotWriteLists::kBadEmailCampaignId ? m_badAddresses : m_unsubscribed;
        list.insert(EmailAddress::fold(row.email));
    }
}

QCoro::Task<DoNotWriteFilter> DoNotWriteFilter::load()
{
    const UnsubscribeDao unsubscribeDao;
    const EmailGroupDao emailGroupDao;
    // The two reads run one after the other, and a throw from either leaves load without building
    // a filter.
    const QList<Unsubscribe> rows = co_await unsubscribeDao.getAllUnsubscribes();
    const QStringList blacklisted = co_await emailGroupDao.getBlacklistedEmails();
    co_return DoNotWriteFilter(rows, blacklisted);
}

DoNotWriteFilter::Verdict DoNotWriteFilter::verdict(const QString &email, bool ignoreBad) const
{
    const QString folded = EmailAddress::fold(email);
    // The order decides the verdict for an address in several sets, so a blacklisted address that
    // also unsubscribed reports Blacklisted; ignoreBad skips only the bad-address set.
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
    // Send has no skip line and yields an empty string.
    return {};
}

} // namespace quillora
