/*
 * Pages a group's addresses into a list model by id. Each page asks for up to m_pageSize rows
 * whose id comes after the last row held. load() replaces everything with the count and the first
 * page, and fetchPage() appends the next page when the view calls fetchMore(). m_fetching blocks a
 * second request while one is awaited, and m_ended stops paging after a short page or a failure.
 */
#include "states/email_group_members_model.h"

#include "platform/app_error.h"
#include "platform/clock.h"

#include <QPointer>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace quillora {

// The page size is clamped to at least 1, so each request asks for a row.
EmailGroupMembersModel::EmailGroupMembersModel(qint64 groupId, QObject *parent, int pageSize)
    : QAbstractListModel(parent), m_groupId(groupId), m_pageSize(std::max(pageSize, 1))
{
}

QCoro::Task<QList<EmailAddress>> EmailGroupMembersModel::nextPage() const
{
    // Rows arrive in id order, so the last row's id is the cursor, and an empty model starts after
    // 0.
    const qint64 after = m_rows.isEmpty() ? 0 : m_rows.last().id.value_or(0);
    return m_dao.getEmailPageByGroupId(m_groupId, after, m_pageSize);
}

QCoro::Task<void> EmailGroupMembersModel::load()
{
    QPointer<EmailGroupMembersModel> self(this);
    m_fetching = true;
    qint64 total = 0;
    QList<EmailAddress> page;
    try {
        total = co_await m_dao.getEmailCountByGroupId(m_groupId);
        if (self)
            page = co_await nextPage();
    } catch (...) {
        if (self)
            m_fetching = false;
        throw;
    }
    if (!self)
        co_return;
    m_fetching = false;
    beginResetModel();
    m_total = total;
    m_rows = std::move(page);
    // A page shorter than requested means the group has no more rows, e.g. 320 rows when 500 were
    // asked for.
    m_ended = m_rows.size() < m_pageSize;
    endResetModel();
}

int EmailGroupMembersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EmailGroupMembersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
        return {};
    const EmailAddress &address = m_rows.at(index.row());
    return QVariant(address.email + u"\nДобавлен: "_s + (address.createdAt ? Clock::shownText(*address.createdAt) : u"Неизвестно"_s));
}

bool EmailGroupMembersModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_ended && !m_fetching;
}

void EmailGroupMembersModel::fetchMore(const QModelIndex &parent)
{
    // The page task is left running: fetchMore returns at once, and the rows arrive later through
    // beginInsertRows.
    if (canFetchMore(parent))
        fetchPage();
}

QCoro::Task<void> EmailGroupMembersModel::fetchPage()
{
    QPointer<EmailGroupMembersModel> self(this);
    m_fetching = true;
    QList<EmailAddress> page;
    std::optional<QString> failure;
    try {
        page = co_await nextPage();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_fetching = false;
    if (failure) {
        // A failed page ends paging for good, so failed() is emitted once instead of on every
        // scroll.
        m_ended = true;
        Q_EMIT failed(*failure);
        co_return;
    }
    m_ended = page.size() < m_pageSize;
    if (page.isEmpty())
        co_return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size()) - 1);
    m_rows.append(std::move(page));
    endInsertRows();
}

} // namespace quillora
