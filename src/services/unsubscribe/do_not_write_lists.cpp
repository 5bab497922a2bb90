/*
 * Reads, sorts and edits the three do-not-write lists in the database, and pulls new unsubscribes
 * from the remote service. load reads all unsubscribe rows and all address rows, and split sorts
 * them by campaign id and blacklist flag. The other calls each change one list, stamping new rows
 * with the current time. syncFromServer compares the service's list with the known unsubscribes
 * before inserting.
 */
#include "services/unsubscribe/do_not_write_lists.h"

#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "services/unsubscribe/unsubscribe_service.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Both list kinds have an email field, so one template serves the two filtered overloads. An empty
// needle returns the input as it is; otherwise a query of "ACME" keeps every entry whose e-mail
// contains "acme" in any case.
template <typename T>
QList<T> filterByEmail(const QList<T> &items, const QString &query)
{
    const QString needle = query.toLower();
    if (needle.isEmpty())
        return items;
    QList<T> result;
    for (const T &item : items) {
        if (item.email.toLower().contains(needle))
            result.append(item);
    }
    return result;
}

// Every bad-address row is built here: campaign id -1 marks it as bad rather than unsubscribed,
// and the creation time is the moment of the call.
Unsubscribe badEmail(const QString &email)
{
    Unsubscribe entry;
    entry.email = email;
    entry.campaignId = DoNotWriteLists::kBadEmailCampaignId;
    entry.createdAt = Clock::timestamp();
    return entry;
}

} // namespace

QCoro::Task<DoNotWriteLists::Lists> DoNotWriteLists::load()
{
    const UnsubscribeDao unsubscribeDao;
    const EmailGroupDao emailGroupDao;
    // The two reads run one after the other, and a failure in either ends the load with its
    // exception.
    const QList<Unsubscribe> rows = co_await unsubscribeDao.getAllUnsubscribes();
    const QList<EmailAddress> addresses = co_await emailGroupDao.getAllEmailAddresses();
    co_return split(rows, addresses);
}

DoNotWriteLists::Lists DoNotWriteLists::split(const QList<Unsubscribe> &rows, const QList<EmailAddress> &addresses)
{
    Lists lists;
    for (const Unsubscribe &row : rows) {
        if (row.campaignId == kBadEmailCampaignId)
            lists.badEmails.append(row);
        else
            lists.unsubscribes.append(row);
    }
    for (const EmailAddress &address : addresses) {
        if (address.isBlacklisted)
            lists.blacklisted.append(address);
    }
    return lists;
}

QList<Unsubscribe> DoNotWriteLists::filtered(const QList<Unsubscribe> &entries, const QString &query)
{
    return filterByEmail(entries, query);
}

QList<EmailAddress> DoNotWriteLists::filtered(const QList<EmailAddress> &addresses, const QString &query)
{
    return filterByEmail(addresses, query);
}

QString DoNotWriteLists::checkAddress(const QString &text)
{
    // There are only two checks, in this order: emptiness, then an at sign, so "a@" passes.
    if (text.isEmpty())
        return u"Email адрес обязателен"_s;
    if (!text.contains(u'@'))
        return u"Неверный формат email адреса"_s;
    return {};
}

QCoro::Task<void> DoNotWriteLists::addToBlacklist(QString email)
{
    const EmailGroupDao dao;
    const std::optional<EmailAddress> found = co_await dao.getEmailAddressByEmail(email);
    const QString now = Clock::timestamp();
    // A found row is updated through copyWith with the flag set and the same current time in both
    // time arguments. Otherwise a new row is inserted, marked valid as well as blacklisted.
    if (found) {
        co_await dao.updateEmailAddress(found->copyWith(true, now, now));
        co_return;
    }
    EmailAddress address;
    address.email = email;
    address.isValid = true;
    address.isBlacklisted = true;
    address.lastChecked = now;
    address.createdAt = now;
    co_await dao.insertEmailAddress(address);
}

QCoro::Task<void> DoNotWriteLists::removeFromBlacklist(EmailAddress address)
{
    const EmailGroupDao dao;
    co_await dao.updateEmailAddress(address.copyWith(false, Clock::timestamp(), address.updatedAt));
}

QCoro::Task<void> DoNotWriteLists::addBadEmail(QString email)
{
    const UnsubscribeDao dao;
    co_await dao.insertUnsubscribe(badEmail(email));
}

QList<Unsubscribe> DoNotWriteLists::badEmailEntries(const QString &text)
{
    QList<Unsubscribe> entries;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        // Trimming also drops the carriage return of Windows line ends, so " a@b\r" gives "a@b".
        // Lines without an at sign, blank ones included, are skipped.
        const QString address = line.trimmed();
        if (address.isEmpty() || !address.contains(u'@'))
            continue;
        entries.append(badEmail(address));
    }
    return entries;
}

QString DoNotWriteLists::readBadEmailFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QDir::toNativeSeparators(path) + u": "_s + file.errorString());
    const QByteArray content = file.readAll();
    // A read that fails after a successful open is caught here, with the same message naming the
    // file.
    if (file.error() != QFileDevice::NoError)
        throw AppError(QDir::toNativeSeparators(path) + u": "_s + file.errorString());
    // The decoder drops a leading byte order mark (Notepad writes one), which would otherwise
    // stick to the first address.
    QStringDecoder decoder(QStringConverter::Utf8);
    return decoder.decode(content);
}

QCoro::Task<void> DoNotWriteLists::insertBadEmails(QList<Unsubscribe> entries)
{
    const UnsubscribeDao dao;
    co_await dao.insertBatchUnsubscribes(entries);
}

QCoro::Task<void> DoNotWriteLists::removeEntry(Unsubscribe entry)
{
    // Checked before any database work, so an unsaved entry fails at once.
    if (!entry.id)
        throw AppError(u"у записи нет идентификатора"_s);
    const UnsubscribeDao dao;
    co_await dao.deleteUnsubscribe(*entry.id);
}

QCoro::Task<int> DoNotWriteLists::syncFromServer(QList<Unsubscribe> knownUnsubscribes)
{
    // Known addresses are folded, so the service's "A@B" is skipped when "a@b" is already known.
    QSet<QString> known;
    for (const Unsubscribe &entry : std::as_const(knownUnsubscribes))
        known.insert(EmailAddress::fold(entry.email));
    const QStringList addresses = co_await UnsubscribeService::fetchUnsubscribed();
    QList<Unsubscribe> entries;
    for (const QString &email : addresses) {
        const QString folded = EmailAddress::fold(email);
        if (known.contains(folded))
            continue;
        // Adding each new address to the set as well drops repeats within the service's own list,
        // keeping the first spelling.
        known.insert(folded);
        Unsubscribe entry;
        entry.email = email;
        entry.createdAt = Clock::timestamp();
        entries.append(entry);
    }
    // An address already a bad address is not a new unsubscribe and is not counted as one.
    const UnsubscribeDao dao;
    co_return co_await dao.insertNewUnsubscribes(entries);
}

} // namespace quillora
