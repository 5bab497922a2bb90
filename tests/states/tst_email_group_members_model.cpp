#include "data/email_group_dao.h"
#include "services/imports/address_import_run.h"
#include "states/email_group_members_model.h"
#include "test_support.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

EmailGroup addGroup(const QString &name)
{
    EmailGroup group;
    group.name = name;
    return TestSupport::await(EmailGroupDao().insertEmailGroup(group));
}

void addMembers(const EmailGroup &group, const QStringList &emails)
{
    auto run = std::make_shared<AddressImportRun>(emails, group);
    TestSupport::await(AddressImportRun::run(run, EmailGroupDao(), [] { return true; }));
    QVERIFY(!run->result().error);
}

QStringList shown(const EmailGroupMembersModel &model)
{
    QStringList emails;
    for (int row = 0; row < model.rowCount(); ++row)
        emails.append(model.index(row).data().toString().section(u'\n', 0, 0));
    return emails;
}

} // namespace

class TestEmailGroupMembersModel : public QObject {
    Q_OBJECT

private slots:
    // The group opens with its first page only; each fetch the view asks for adds the next
    // page after the last row, in id order, until the group is shown whole.
    void pagesInOrder_data()
    {
        QTest::addColumn<int>("members");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("empty") << 0 << 3;
        QTest::newRow("less than a page") << 2 << 3;
        QTest::newRow("whole pages") << 6 << 3;
        QTest::newRow("a short last page") << 7 << 3;
        QTest::newRow("page of one") << 3 << 1;
    }
    void pagesInOrder()
    {
        QFETCH(int, members);
        QFETCH(int, pageSize);
        static int round = 0;
        const EmailGroup group = addGroup(u"Группа "_s + QString::number(++round));
        const EmailGroup other = addGroup(u"Другая "_s + QString::number(round));
        QStringList emails;
        for (int i = 0; i < members; ++i)
            emails.append(u"m%1.%2@x.ru"_s.arg(round).arg(i));
        // Addresses of another group stay out, also those stored between the group's own.
        if (members > 1)
            addMembers(group, emails.mid(0, members / 2));
        addMembers(other, {u"other%1@x.ru"_s.arg(round)});
        if (members > 0)
            addMembers(group, emails.mid(members > 1 ? members / 2 : 0));

        EmailGroupMembersModel model(*group.id, nullptr, pageSize);
        TestSupport::await(model.load());
        QCOMPARE(model.total(), qint64(members));
        QCOMPARE(model.rowCount(), std::min(members, pageSize));
        QCOMPARE(shown(model), emails.mid(0, pageSize));

        int fetches = 0;
        while (model.canFetchMore({})) {
            const int before = model.rowCount();
            model.fetchMore({});
            // A second request while a page is on its way fetches nothing twice.
            model.fetchMore({});
            QVERIFY(model.isFetching());
            QVERIFY(!model.canFetchMore({}));
            QTRY_VERIFY(!model.isFetching());
            QVERIFY(model.rowCount() - before <= pageSize);
            QVERIFY(++fetches <= members);
        }
        QCOMPARE(shown(model), emails);
        QCOMPARE(fetches, members < pageSize ? 0 : members / pageSize);
    }

    void rowTextNamesTheDateAdded()
    {
        const EmailGroup group = addGroup(u"Даты"_s);
        addMembers(group, {u"dated@x.ru"_s});
        EmailGroupMembersModel model(*group.id);
        TestSupport::await(model.load());
        QCOMPARE(model.rowCount(), 1);
        const QString text = model.index(0).data().toString();
        QVERIFY2(text.startsWith(u"dated@x.ru\nДобавлен: "_s), qPrintable(text));
        // As the Russian locale writes it, not the stored text with its fractions of a second.
        const QDateTime added = QDateTime::fromString(*model.fetched().first().createdAt, Qt::ISODateWithMs);
        QVERIFY(added.isValid());
        QCOMPARE(text, u"dated@x.ru\nДобавлен: "_s + added.toString(u"dd.MM.yyyy HH:mm"_s));
        QVERIFY(!model.index(0).data(Qt::EditRole).isValid());
    }
};

QTEST_GUILESS_MAIN(TestEmailGroupMembersModel)
#include "tst_email_group_members_model.moc"
