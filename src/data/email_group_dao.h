#pragma once

#include "models/email_address.h"
#include "models/email_group.h"
#include "models/record_map.h"
#include "data/sqlite/database_service.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillora {

// The e-mail groups, the address base and the group membership. Database errors fail the
// operation with the database's message; the import reports them on its stream instead.
class EmailGroupDao {
public:
    // Groups by name, each with its member count as emailCount.
    QCoro::Task<QList<EmailGroup>> getAllEmailGroups() const;
    QCoro::Task<std::optional<EmailGroup>> getEmailGroupById(qint64 id) const;
    QCoro::Task<qint64> getEmailCountByGroupId(qint64 groupId) const;
    // A copy of the group with its new id; id 0 when a group of that name exists.
    QCoro::Task<EmailGroup> insertEmailGroup(EmailGroup group) const;
    QCoro::Task<int> updateEmailGroup(EmailGroup group) const;
    // The addresses deleted so far and the number the group had, called on the main thread.
    using DeleteProgress = std::function<void(qint64 done, qint64 total)>;
    // In one transaction; with deleteAddresses, the group's addresses go too, and with them
    // their membership in every other group. A group of many addresses reports its progress
    // as it goes.
    QCoro::Task<void> deleteEmailGroup(qint64 id, bool deleteAddresses, DeleteProgress onProgress = {}) const;

    // Addresses come in id order, the order in which a campaign walks them.
    QCoro::Task<QList<EmailAddress>> getAllEmailAddresses() const;
    QCoro::Task<QList<EmailAddress>> getEmailsByGroupId(qint64 groupId) const;
    // One page of the group's addresses in id order: at most limit of them, the first with an
    // id above afterId (0 for the first page). A page costs the same wherever it starts.
    QCoro::Task<QList<EmailAddress>> getEmailPageByGroupId(qint64 groupId, qint64 afterId, int limit) const;
    // The row of the address in any letter case, the exactly written one first.
    QCoro::Task<std::optional<EmailAddress>> getEmailAddressByEmail(QString email) const;
    // The new row id; 0 when the address is already stored.
    QCoro::Task<qint64> insertEmailAddress(EmailAddress address) const;
    QCoro::Task<int> updateEmailAddress(EmailAddress address) const;
    QCoro::Task<void> clearAllEmailAddresses() const;

    // Starts the import at once and returns its events: {"email", "added"} per text, with
    // "reason" "Invalid format" or "Already in group" for a refusal. The whole list is one
    // transaction; a failure rolls it back and ends the stream with the error.
    QCoro::AsyncGenerator<RecordMap> importEmailsToGroup(QStringList emails, std::optional<qint64> groupId) const;

private:
    DatabaseService m_database;
};

} // namespace quillora
