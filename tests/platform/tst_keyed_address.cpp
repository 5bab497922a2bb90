/*
 * Tests KeyedAddress, which keeps an API key in one credential entry together with the address it
 * was saved for. Before each test the entry is removed; a test may then write raw text into the
 * credential store and afterwards reads or stores through a KeyedAddress over the same entry name,
 * always holding its turn() lock across the call. The read rows check which stored forms give out
 * a key for kAddress and which count as saved for another address. The store tests pass a commit
 * step that throws, then read the entry with rawEntry, past KeyedAddress, to see what was left.
 */
#include "platform/app_error.h"
#include "platform/credential_store.h"
#include "platform/keyed_address.h"
#include "test_support.h"

#include <QtTest>

#include <optional>
#include <stdexcept>

using namespace quillora;
using namespace Qt::StringLiterals;

// Lets QTest data columns carry std::optional<QString>; an empty optional means no stored entry or
// no key handed out.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The one credential entry every test uses; init removes it, so no row sees what an earlier row
// wrote.
const QString kEntry = u"tests.keyed_address.apiKey"_s;
// Every read asks for this address; the rows change only how the stored entry spells its own
// address.
const QString kAddress = u"https://a.example/v1"_s;

// Reads the stored text directly, without KeyedAddress, so a test sees exactly what stays in the
// entry after a failed store.
std::optional<QString> rawEntry()
{
    return TestSupport::await(CredentialStore::readSecret(kEntry));
}

} // namespace

class TestKeyedAddress : public QObject {
    Q_OBJECT

private:
    KeyedAddress m_pair{kEntry};

    // Runs keyFor inside a coroutine that first takes pair.turn() and keeps the lock for the whole
    // call, then blocks until the result is ready.
    KeyedAddress::Found keyFor(const QString &address)
    {
        return TestSupport::await([](KeyedAddress &pair, QString address) -> QCoro::Task<KeyedAddress::Found> {
            const AsyncMutex::Lock turn = co_await pair.turn();
            co_return co_await pair.keyFor(address);
        }(m_pair, address));
    }

private slots:
    // Each test starts from an entry that does not exist.
    void init() { TestSupport::await(CredentialStore::removeSecret(kEntry)); }

    // What a read hands out for each form an entry can hold, and whether a key that belongs
    // elsewhere is told apart from no key at all (a request must then refuse, not go out bare).
    void keyFor_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<bool>("elsewhere");
        // Builds the stored text for key k-a bound to the given address with the class's own
        // boundText, so rows differ only in the address spelling.
        const auto savedFor = [](const QString &address) {
            return std::optional<QString>(KeyedAddress::boundText(address, u"k-a"_s));
        };
        const std::optional<QString> none;
        const std::optional<QString> itsKey(u"k-a"_s);
        QTest::newRow("no entry") << none << none << false;
        QTest::newRow("saved for this address") << savedFor(kAddress) << itsKey << false;
        // Spaces around the saved address must not make it a different address.
        QTest::newRow("saved for it with blanks around") << savedFor(u"  "_s + kAddress + u" "_s) << itsKey << false;
        // The same place spelt otherwise: the key must not vanish.
        QTest::newRow("trailing slash") << savedFor(kAddress + u"/"_s) << itsKey << false;
        QTest::newRow("host in capitals") << savedFor(u"https://A.Example/v1"_s) << itsKey << false;
        QTest::newRow("scheme in capitals") << savedFor(u"HTTPS://a.example/v1"_s) << itsKey << false;
        // Port 443 is the https default, so writing it out names the same place.
        QTest::newRow("default port written") << savedFor(u"https://a.example:443/v1"_s) << itsKey << false;
        QTest::newRow("dot segment") << savedFor(u"https://a.example/x/../v1"_s) << itsKey << false;
        // A user name before the host does not make it a different address.
        QTest::newRow("user info") << savedFor(u"https://user@a.example/v1"_s) << itsKey << false;
        // Another place.
        QTest::newRow("saved for another address") << savedFor(u"https://b.example/v1"_s) << none << true;
        QTest::newRow("saved for another path of the host") << savedFor(u"https://a.example/v2"_s) << none << true;
        QTest::newRow("another port") << savedFor(u"https://a.example:8443/v1"_s) << none << true;
        QTest::newRow("plain http") << savedFor(u"http://a.example/v1"_s) << none << true;
        // A host that merely starts with a.example is another host, so the comparison cannot be a
        // text prefix.
        QTest::newRow("a host below it") << savedFor(u"https://a.example.evil.test/v1"_s) << none << true;
        // Here a.example is only the user info and the real host is evil.test, so the key must not
        // go out.
        QTest::newRow("the host as user info") << savedFor(u"https://a.example@evil.test/v1"_s) << none << true;
        // Text without a scheme does not match kAddress, so it counts as saved elsewhere rather
        // than as no key.
        QTest::newRow("not an address") << savedFor(u"a.example/v1"_s) << none << true;
        // Stored alone by an earlier version: the key of whatever address is stored.
        QTest::newRow("stored alone") << std::optional<QString>(u"k-old"_s) << std::optional<QString>(u"k-old"_s)
                                      << false;
        QTest::newRow("stored alone, starting with a brace")
            << std::optional<QString>(u"{k-old}"_s) << std::optional<QString>(u"{k-old}"_s) << false;
        // Even a JSON object with address and key fields, when it has another field as well, is
        // expected to be handed out whole as a bare key, with no other address claimed.
        QTest::newRow("stored alone, a JSON object of other keys")
            << std::optional<QString>(u"{\"address\":\"https://b.example\",\"key\":\"k\",\"x\":1}"_s)
            << std::optional<QString>(u"{\"address\":\"https://b.example\",\"key\":\"k\",\"x\":1}"_s) << false;
    }
    void keyFor()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, key);
        QFETCH(bool, elsewhere);
        // Rows without a stored value keep the entry that init removed.
        if (stored)
            TestSupport::await(CredentialStore::writeSecret(kEntry, *stored));
        const KeyedAddress::Found found = keyFor(kAddress);
        QCOMPARE(found.key, key);
        QCOMPARE(found.savedForAnotherAddress, elsewhere);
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
        // Each starting entry is tried with a new key and with an empty one; the second pass
        // starts from the entry as before, since the first pass must have put it back.
        for (const QString &key : {u"k-new"_s, QString()}) {
            bool failed = false;
            try {
                TestSupport::await([](KeyedAddress &pair, QString key) -> QCoro::Task<void> {
                    const AsyncMutex::Lock turn = co_await pair.turn();
                    // The third argument is the commit step; throwing from it makes the second
                    // half of store fail after the entry may already hold the new text.
                    co_await pair.store(u"https://b.example/v1"_s, key, [] { throw AppError(u"no room"_s); });
                }(m_pair, key));
            } catch (const AppError &error) {
                // Only the commit step's own error counts; any other message leaves failed false.
                failed = error.message() == u"no room"_s;
            }
            QVERIFY(failed);
            // The entry must equal what it held before, an absent entry included.
            QCOMPARE(rawEntry(), before);
        }
    }

    // A store whose entry cannot be put back either (the storage locked meanwhile) says so,
    // and the key it leaves is not handed out beside the address still stored.
    void failedPutBackIsReported()
    {
        // The entry starts bound to kAddress, so the final read has a stored address to compare
        // against.
        TestSupport::await(CredentialStore::writeSecret(kEntry, KeyedAddress::boundText(kAddress, u"k-a"_s)));
        QString message;
        try {
            TestSupport::await([](KeyedAddress &pair) -> QCoro::Task<void> {
                const AsyncMutex::Lock turn = co_await pair.turn();
                // The commit step locks the keyring before it fails, so putting the entry back
                // cannot write; if locking fails, a std::runtime_error goes past the AppError
                // handler and fails the test instead of letting it pass for the wrong reason.
                co_await pair.store(u"https://b.example/v1"_s, u"k-b"_s, [] {
                    if (!TestSupport::setKeyringLocked(true))
                        throw std::runtime_error("the keyring could not be locked");
                    throw AppError(u"no room"_s);
                });
            }(m_pair));
        } catch (const AppError &error) {
            message = error.message();
        }
        // Unlocking comes before the checks, so a failed check does not leave the keyring locked
        // for later tests.
        QVERIFY(TestSupport::setKeyringLocked(false));
        // The message starts with the commit step's own text, and the notice that the key was not
        // put back is added to it.
        QVERIFY2(message.startsWith(u"no room"_s) && message.contains(KeyedAddress::keyNotPutBackNotice()),
                 qPrintable(message));
        // The key left behind is not given out for kAddress, yet the entry still counts as saved
        // for another address, so a request refuses rather than going out without a key.
        const KeyedAddress::Found found = keyFor(kAddress);
        QCOMPARE(found.key, std::optional<QString>());
        QVERIFY(found.savedForAnotherAddress);
    }
};

QTEST_GUILESS_MAIN(TestKeyedAddress)
#include "tst_keyed_address.moc"
