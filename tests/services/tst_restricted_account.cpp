/*
 * Checks that RestrictedAccount treats the signed-in user as the restricted account only when both
 * stored e-mails exist and are exactly equal: letter case and blanks count, and two empty strings
 * do not match.
 */
#include "platform/settings_store.h"
#include "services/restricted_account.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;

class TestRestrictedAccount : public QObject {
    Q_OBJECT

private slots:
    void signedInAccount_data()
    {
        QTest::addColumn<OptionalText>("userEmail");
        QTest::addColumn<OptionalText>("restrictedEmail");
        QTest::addColumn<bool>("restricted");
        QTest::newRow("same address") << OptionalText(u"owner@x.ru"_s) << OptionalText(u"owner@x.ru"_s) << true;
        QTest::newRow("other letter case") << OptionalText(u"Owner@x.ru"_s) << OptionalText(u"owner@x.ru"_s) << false;
        QTest::newRow("other address") << OptionalText(u"user@x.ru"_s) << OptionalText(u"owner@x.ru"_s) << false;
        QTest::newRow("trailing blank") << OptionalText(u"owner@x.ru "_s) << OptionalText(u"owner@x.ru"_s) << false;
        QTest::newRow("no stored e-mail") << OptionalText() << OptionalText(u"owner@x.ru"_s) << false;
        QTest::newRow("no restricted account set") << OptionalText(u"owner@x.ru"_s) << OptionalText() << false;
        QTest::newRow("both empty") << OptionalText(u""_s) << OptionalText(u""_s) << false;
    }
    void signedInAccount()
    {
        QFETCH(OptionalText, userEmail);
        QFETCH(OptionalText, restrictedEmail);
        QFETCH(bool, restricted);
        // Removes the key when a row has no value, so a setting written by an earlier row cannot
        // carry over into this one.
        const auto put = [](const QString &key, const OptionalText &value) {
            if (value)
                SettingsStore::setString(key, *value);
            else
                SettingsStore::remove(key);
        };
        put(u"user_email"_s, userEmail);
        put(RestrictedAccount::settingsKey(), restrictedEmail);
        // isSignedIn reads both keys from SettingsStore while matches takes the same values
        // directly, and the two have to agree on every row.
        QCOMPARE(RestrictedAccount::isSignedIn(), restricted);
        QCOMPARE(RestrictedAccount::matches(userEmail, restrictedEmail), restricted);
    }
};

QTEST_GUILESS_MAIN(TestRestrictedAccount)
#include "tst_restricted_account.moc"
