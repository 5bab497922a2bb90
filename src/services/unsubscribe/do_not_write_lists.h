#pragma once

#include "models/email_address.h"
#include "models/unsubscribe.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace quillora {

// The three lists of addresses a mass send will not write to, and every change the
// "Отписки" page makes to them: unsubscribes (rows of unsubscribes whose campaign id is not
// -1), the blacklist (address rows with the blacklist flag) and bad addresses (unsubscribes
// rows with campaign id -1). Every operation works on the database only and takes what it
// needs by value, so a page that is closed while one runs leaves nothing dangling. Database
// failures arrive as exceptions carrying the database's message.
class DoNotWriteLists {
public:
    static constexpr qint64 kBadEmailCampaignId = -1;

    struct Lists {
        QList<Unsubscribe> unsubscribes; // highest id first
        QList<Unsubscribe> badEmails;    // highest id first
        QList<EmailAddress> blacklisted; // in table order
    };

    static QCoro::Task<Lists> load();
    // Keeps the order of each input.
    static Lists split(const QList<Unsubscribe> &rows, const QList<EmailAddress> &addresses);

    // The whole list for a query that is empty once lower-cased, else the entries whose
    // lower-cased e-mail contains the lower-cased query.
    static QList<Unsubscribe> filtered(const QList<Unsubscribe> &entries, const QString &query);
    static QList<EmailAddress> filtered(const QList<EmailAddress> &addresses, const QString &query);

    // The check of the one-address dialogs: the text to show, empty when the address passes.
    static QString checkAddress(const QString &text);

    // Sets the blacklist flag of the address row, storing a new row (in no group) when the
    // address is not in the base yet; the row is found in any letter case.
    static QCoro::Task<void> addToBlacklist(QString email);
    // Clears the flag; the row stays, its updated time unchanged.
    static QCoro::Task<void> removeFromBlacklist(EmailAddress address);

    // An address already listed (as a bad address or as an unsubscribe) keeps its row.
    static QCoro::Task<void> addBadEmail(QString email);
    // One bad-address entry per line of the text (split at line feeds) that, trimmed, holds an
    // at sign; in order, repeats kept, letter case kept.
    static QList<Unsubscribe> badEmailEntries(const QString &text);
    // The whole file as UTF-8 text. Throws AppError naming the file when it cannot be read.
    static QString readBadEmailFile(const QString &path);
    // In one transaction; listed addresses keep their rows.
    static QCoro::Task<void> insertBadEmails(QList<Unsubscribe> entries);

    // Deletes an unsubscribe or a bad-address row. Throws AppError for an entry without id.
    static QCoro::Task<void> removeEntry(Unsubscribe entry);

    // Pulls the service's list and stores each address not among knownUnsubscribes nor listed
    // (compared folded, EmailAddress::fold) as an unsubscribe without campaign id, one insert
    // at a time. Completes with the number of rows actually added; on a failure the rows
    // added before it stay.
    static QCoro::Task<int> syncFromServer(QList<Unsubscribe> knownUnsubscribes);
};

} // namespace quillora
