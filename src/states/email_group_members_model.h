#pragma once

#include "data/email_group_dao.h"
#include "models/email_address.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace quillora {

// The addresses of one e-mail group as a list model, read from the address database a page
// at a time as the view scrolls to them: a group of 100,000 addresses opens with its first
// page, and the rows are drawn on demand instead of standing as one widget each. Pages are
// fetched on the database thread in id order; a page that fails ends the fetching and is
// reported once through failed().
class EmailGroupMembersModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 500;

    explicit EmailGroupMembersModel(qint64 groupId, QObject *parent = nullptr, int pageSize = kPageSize);

    // The group's size and its first page; throws the database's error. Await it before the
    // model is shown.
    QCoro::Task<void> load();

    // The rows fetched so far; the view asks for more as it scrolls.
    int rowCount(const QModelIndex &parent = {}) const override;
    // The address and "Добавлен: " with its date (or "Неизвестно") on a second line.
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // How many addresses the group had when it was loaded.
    qint64 total() const { return m_total; }
    const QList<EmailAddress> &fetched() const { return m_rows; }
    bool isFetching() const { return m_fetching; }

Q_SIGNALS:
    void failed(const QString &error);

private:
    QCoro::Task<void> fetchPage();
    QCoro::Task<QList<EmailAddress>> nextPage() const;

    EmailGroupDao m_dao;
    qint64 m_groupId;
    int m_pageSize;
    qint64 m_total = 0;
    QList<EmailAddress> m_rows;
    bool m_fetching = false;
    bool m_ended = false;
};

} // namespace quillora
