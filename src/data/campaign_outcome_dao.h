#pragma once

#include "models/campaign.h"
#include "data/sqlite/database_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

namespace quillora {

// What each address came to in a campaign, kept in the address database next to the
// addresses, so that a continuation knows whom to mail whatever the size of the base. Rows
// are keyed by the account, the campaign (its id and creation time: a deleted campaign's id
// may be given again) and the address in its folded form (EmailAddress::fold), so one person
// written several ways is one row.
class CampaignOutcomeDao {
public:
    enum class Outcome {
        Sent,        // delivered
        Failed,      // refused for good
        Skipped,     // passed over by a do-not-write list
        Deferred,    // failed for now; a continuation tries it again
        Attempted,   // attempted by a run that kept only its last address (an older version)
        Unconfirmed, // handed over whole, its answer lost: it may have arrived
    };

    struct Entry {
        QString email; // folded
        Outcome outcome = Outcome::Sent;
    };

    // Folded address → outcome, for every address the campaign has an outcome for.
    QCoro::Task<QHash<QString, Outcome>> outcomesOf(Campaign campaign) const;
    // Writes the outcomes in one transaction; a later outcome of an address replaces its
    // earlier one.
    QCoro::Task<void> record(Campaign campaign, QList<Entry> entries) const;
    // Removes every outcome of the campaign (a restart from the first address, a deletion).
    QCoro::Task<void> forget(Campaign campaign) const;

    // Whether the address is done with: every outcome but Deferred.
    static bool settles(Outcome outcome) { return outcome != Outcome::Deferred; }
    static QString name(Outcome outcome);

private:
    DatabaseService m_database;
};

} // namespace quillora
