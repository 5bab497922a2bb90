#pragma once

#include "data/sqlite/database_service.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

namespace quillora {

// The do-not-write lists read whole for one run of a send: the unsubscribes, the bad
// addresses (unsubscribes rows of one marking campaign id) and the blacklisted address rows,
// each address in its folded form (EmailAddress::fold). One job on the database thread reads
// the tables column by column and folds there: the lists can hold 100k rows, and neither row
// maps nor the folding belong on the window's thread.
class DoNotWriteDao {
public:
    struct FoldedLists {
        QSet<QString> blacklisted;
        QSet<QString> badAddresses;
        QSet<QString> unsubscribed;
    };

    // badAddressCampaignId: the campaign id that makes an unsubscribes row a bad address.
    QCoro::Task<FoldedLists> readFolded(qint64 badAddressCampaignId) const;

private:
    DatabaseService m_database;
};

} // namespace quillora
