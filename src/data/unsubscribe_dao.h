#pragma once

#include "models/unsubscribe.h"
#include "data/sqlite/database_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quillora {

// The addresses not to write to: unsubscribes from the unsubscribe service and entries of
// the bad-address list (campaign id -1). Addresses are stored as given and compared in their
// folded form (EmailAddress::fold): "A@x.org" is listed when "a@x.org " is.
class UnsubscribeDao {
public:
    // The new row id; 0 when the address is already listed in any letter case.
    QCoro::Task<qint64> insertUnsubscribe(Unsubscribe entry) const;
    // All rows in one transaction, in list order; listed addresses are skipped.
    QCoro::Task<void> insertBatchUnsubscribes(QList<Unsubscribe> entries) const;
    // Each entry not listed yet (nor earlier in entries) in its own insert, so a failure keeps
    // the rows added before it; the number of rows added.
    QCoro::Task<int> insertNewUnsubscribes(QList<Unsubscribe> entries) const;
    // Newest first.
    QCoro::Task<QList<Unsubscribe>> getAllUnsubscribes() const;
    QCoro::Task<std::optional<Unsubscribe>> getUnsubscribeByEmail(QString email) const;
    QCoro::Task<bool> isEmailUnsubscribed(QString email) const;
    // Empty when the address is not listed or its row has no campaign.
    QCoro::Task<std::optional<qint64>> getCampaignIdForEmail(QString email) const;
    // The number of rows deleted.
    QCoro::Task<int> deleteUnsubscribe(qint64 id) const;

private:
    DatabaseService m_database;
};

} // namespace quillora
