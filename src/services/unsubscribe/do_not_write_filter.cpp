/*
 * Holds three sets of folded addresses, filled once by load from a single folded read. verdict
 * answers each recipient from memory, and skipLine turns a verdict into the log line a send shows
 * for a skipped recipient.
 */
#include "services/unsubscribe/do_not_write_filter.h"

#include "data/do_not_write_dao.h"
#include "models/email_address.h"
#include "platform/release_away.h"
#include "services/unsubscribe/do_not_write_lists.h"

#include <array>

using namespace Qt::StringLiterals;

namespace quillora {

DoNotWriteFilter::~DoNotWriteFilter()
{
    // With every set empty there is nothing heavy to free, so nothing is handed over. Otherwise
    // the sets are moved out, which leaves the members empty when their own destructors run after
    // this body.
    if (m_blacklisted.isEmpty() && m_badAddresses.isEmpty() && m_unsubscribed.isEmpty())
        return;
    ReleaseAway::drop(std::array{std::move(m_blacklisted), std::move(m_badAddresses), std::move(m_unsubscribed)});
}

QCoro::Task<DoNotWriteFilter> DoNotWriteFilter::load()
{
    const DoNotWriteDao dao;
    DoNotWriteDao::FoldedLists lists = co_await dao.readFolded(DoNotWriteLists::kBadEmailCampaignId);
    DoNotWriteFilter filter;
    filter.m_blacklisted = std::move(lists.blacklisted);
    filter.m_badAddresses = std::move(lists.badAddresses);
    filter.m_unsubscribed = std::move(lists.unsubscribed);
    co_return filter;
}

DoNotWriteFilter::Verdict DoNotWriteFilter::verdict(const QString &email, bool ignoreBad) const
{
    const QString folded = EmailAddress::fold(email);
    // An address that is both blacklisted and unsubscribed yields Blacklisted. A bad address that
    // is also unsubscribed yields Unsubscribed when ignoreBad is set.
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
    // Send is no skip, so it gets an empty line.
    return {};
}

} // namespace quillora
