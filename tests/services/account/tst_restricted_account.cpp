/*
 * Tests the restricted-account rule both as a pure function and through the two settings it reads,
 * the user's stored e-mail and the restricted e-mail. init removes both keys, so each row starts
 * with neither set.
 */
#include "platform/settings_store.h"
#include "services/account/restricted_account.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;

class TestRestrictedAccount : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        SettingsStore::remove(u"user_email"_s);
        SettingsStore::remove(RestrictedAccount::emailKey());
    }

    // Only exact, case-sensitive equality matches, with no trimming. An empty restriction never
    // matches, not even an empty user e-mail.
    void rules_data()
    {
        QTest::addColumn<std::optional<QString>>("userEmail");
        QTest::addColumn<QString>("restricted");
        QTest::addColumn<bool>("matches");
        const QString boss = u"boss@firm.ru"_s;
        QTest::newRow("same text") << std::optional<QString>(boss) << boss << true;
        QTest::newRow("letter case differs") << std::optional<QString>(u"Boss@firm.ru"_s) << boss << false;
        QTest::newRow("blank around the user's e-mail") << std::optional<QString>(u"boss@firm.ru "_s) << boss << false;
        QTest::newRow("another account") << std::optional<QString>(u"clerk@firm.ru"_s) << boss << false;
        QTest::newRow("no user e-mail stored") << std::optional<QString>() << boss << false;
        QTest::newRow("no restriction set, empty user e-mail") << std::optional<QString>(QString()) << QString() << false;
        QTest::newRow("no restriction set") << std::optional<QString>(boss) << QString() << false;
    }

    void rules()
    {
        QFETCH(std::optional<QString>, userEmail);
        QFETCH(QString, restricted);
        QFETCH(bool, matches);
        QCOMPARE(RestrictedAccount::matches(userEmail, restricted), matches);

        // The same rule through the two settings.
        if (userEmail)
            SettingsStore::setString(u"user_email"_s, *userEmail);
        // The user e-mail is written only when the row has one, so the unset row leaves the key
        // absent as init left it.
        SettingsStore::setString(RestrictedAccount::emailKey(), restricted);
        QCOMPARE(RestrictedAccount::isSignedIn(), matches);
    }

    void unsetByDefault()
    {
        // The restriction key is absent after init, so email() returns empty, and an empty user
        // e-mail does not count as signed in.
        SettingsStore::setString(u"user_email"_s, QString());
        QCOMPARE(RestrictedAccount::email(), QString());
        QVERIFY(!RestrictedAccount::isSignedIn());
    }
};

QTEST_GUILESS_MAIN(TestRestrictedAccount)
#include "tst_restricted_account.moc"
