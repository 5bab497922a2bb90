#include "platform/app_error.h"
#include "platform/credential_store.h"
#include "platform/keyed_address.h"
#include "test_support.h"

#include <QtTest>

#include <optional>
#include <stdexcept>

using namespace quillora;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kEntry = u"tests.keyed_address.apiKey"_s;
const QString kAddress = u"https://a.example/v1"_s;

std::optional<QString> rawEntry()
{
    return TestSupport::await(CredentialStore::readSecret(kEntry));
}

} // namespace

class TestKeyedAddress : public QObject {
    Q_OBJECT

private:
    KeyedAddress m_pair{kEntry};

    std::optional<QString> keyFor(const QString &address)
    {
        return TestSupport::await([](KeyedAddress &pair, QString address) -> QCoro::Task<std::optional<QString>> {
            const AsyncMutex::Lock turn = co_await pair.turn();
            co_return co_await pair.keyFor(address);
        }(m_pair, address));
    }

private slots:
    void init() { TestSupport::await(CredentialStore::removeSecret(kEntry)); }

    // What a read hands out for each form an entry can hold.
    void keyFor_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("no entry") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("saved for this address") << std::optional<QString>(KeyedAddress::boundText(kAddress, u"k-a"_s))
                                                << std::optional<QString>(u"k-a"_s);
        QTest::newRow("saved for it with blanks around")
            << std::optional<QString>(KeyedAddress::boundText(u"  "_s + kAddress + u" "_s, u"k-a"_s))
            << std::optional<QString>(u"k-a"_s);
        QTest::newRow("saved for another address")
            << std::optional<QString>(KeyedAddress::boundText(u"https://b.example/v1"_s, u"k-b"_s))
            << std::optional<QString>();
        QTest::newRow("saved for another path of the host")
            << std::optional<QString>(KeyedAddress::boundText(u"https://a.example/v2"_s, u"k-b"_s))
            << std::optional<QString>();
        // Stored alone by an earlier version: the key of whatever address is stored.
        QTest::newRow("stored alone") << std::optional<QString>(u"k-old"_s) << std::optional<QString>(u"k-old"_s);
        QTest::newRow("stored alone, starting with a brace")
            << std::optional<QString>(u"{k-old}"_s) << std::optional<QString>(u"{k-old}"_s);
        QTest::newRow("stored alone, a JSON object of other keys")
            << std::optional<QString>(u"{\"address\":\"https://b.example\",\"key\":\"k\",\"x\":1}"_s)
            << std::optional<QString>(u"{\"address\":\"https://b.example\",\"key\":\"k\",\"x\":1}"_s);
    }
    void keyFor()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, key);
        if (stored)
            TestSupport::await(CredentialStore::writeSecret(kEntry, *stored));
        QCOMPARE(keyFor(kAddress), key);
    }

    // A store whose second half fails leaves the entry as it was, whatever it held.
    void failedCommitPutsTheEntryBack_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::newRow("no entry") << std::optional<QString>();
        QTest::newRow("stored alone") << std::optional<QString>(u"k-old"_s);
        QTest::newRow("saved for an address") << std::optional<QString>(KeyedAddress::boundText(kAddress, u"k-a"_s));
    }
    void failedCommitPutsTheEntryBack()
    {
        QFETCH(std::optional<QString>, before);
        if (before)
            TestSupport::await(CredentialStore::writeSecret(kEntry, *before));
        for (const QString &key : {u"k-new"_s, QString()}) {
            bool failed = false;
            try {
                TestSupport::await([](KeyedAddress &pair, QString key) -> QCoro::Task<void> {
                    const AsyncMutex::Lock turn = co_await pair.turn();
                    co_await pair.store(u"https://b.example/v1"_s, key, [] { throw AppError(u"no room"_s); });
                }(m_pair, key));
            } catch (const AppError &error) {
                failed = error.message() == u"no room"_s;
            }
            QVERIFY(failed);
            QCOMPARE(rawEntry(), before);
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyedAddress)
#include "tst_keyed_address.moc"
