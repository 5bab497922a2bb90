/*
 * Exercises the platform helpers one at a time: the credential store's read, write and remove
 * round trip and its answers while the keyring is locked, the settings store's typed values and
 * writes that cannot reach the file, Clock's stored and shown time stamp text, WorkSlice's
 * yielding, and AsyncMutex's ordering. Every coroutine call is run to completion with
 * TestSupport::await. TestSupport also locks and unlocks the keyring and makes the settings file
 * unwritable, and each test that does so undoes it before it ends.
 */
#include "platform/app_error.h"
#include "platform/async_mutex.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/delay.h"
#include "platform/settings_store.h"
#include "platform/work_slice.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace quillora;
using namespace std::chrono_literals;

class TestPlatformLayer : public QObject {
    Q_OBJECT

private slots:
    void credentialStoreRoundTrip()
    {
        const QString name = QStringLiteral("smtp_servers.7.1.password");
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(name)), std::optional<QString>());
        TestSupport::await(CredentialStore::writeSecret(name, QStringLiteral("пароль p@ss")));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(name)), std::optional<QString>(QStringLiteral("пароль p@ss")));
        // An empty secret reads back as an empty string, not as the absent entry that an empty
        // optional means.
        TestSupport::await(CredentialStore::writeSecret(name, QString()));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(name)), std::optional<QString>(QString()));
        TestSupport::await(CredentialStore::removeSecret(name));
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(name)), std::optional<QString>());
        // Removing what is not there is not an error.
        TestSupport::await(CredentialStore::removeSecret(name));
    }

    // A locked storage is neither an empty entry nor an English failure: every call says in
    // Russian that the storage is locked, and nothing stored changes.
    void lockedCredentialStoreSaysSo()
    {
        const QString name = QStringLiteral("llm_config.apiKey");
        TestSupport::await(CredentialStore::writeSecret(name, QStringLiteral("ключ-A")));
        // The keyring is checked as unlocked first, so the true reported next is caused by
        // setKeyringLocked.
        QVERIFY(!TestSupport::await(CredentialStore::isLocked()));
        QVERIFY(TestSupport::setKeyringLocked(true));
        QVERIFY(TestSupport::await(CredentialStore::isLocked()));
        // Returns the AppError message a call throws, or an empty string if it returns normally;
        // other exception types are not caught here and fail the test.
        const auto failure = [](const std::function<void()> &call) -> QString {
            try {
                call();
            } catch (const AppError &error) {
                return error.message();
            }
            return {};
        };
        QCOMPARE(failure([&] { (void)TestSupport::await(CredentialStore::readSecret(name)); }),
                 CredentialStore::lockedMessage());
        // A name that was never stored also reports the lock rather than an absent value, so a
        // locked keyring is never mistaken for a missing key.
        QCOMPARE(failure([&] { (void)TestSupport::await(CredentialStore::readSecret(QStringLiteral("never.stored"))); }),
                 CredentialStore::lockedMessage());
        QCOMPARE(failure([&] { TestSupport::await(CredentialStore::writeSecret(name, QStringLiteral("ключ-B"))); }),
                 CredentialStore::lockedMessage());
        QVERIFY(CredentialStore::lockedMessage().contains(QStringLiteral("заблокировано")));

        QVERIFY(TestSupport::setKeyringLocked(false));
        QVERIFY(!TestSupport::await(CredentialStore::isLocked()));
        // After unlocking, the value written before the lock is still there, so the refused write
        // changed nothing.
        QCOMPARE(TestSupport::await(CredentialStore::readSecret(name)), std::optional<QString>(QStringLiteral("ключ-A")));
        TestSupport::await(CredentialStore::removeSecret(name));
    }

    void settingsReadBackTypes()
    {
        SettingsStore::setInt(QStringLiteral("user_id"), 42);
        SettingsStore::setBool(QStringLiteral("minimize_to_tray"), true);
        // The comma inside the value must come back as one string, not a list.
        SettingsStore::setString(QStringLiteral("user_email"), QStringLiteral("a,b@example.com"));
        SettingsStore::setStringList(QStringLiteral("one"), {QStringLiteral("1")});
        // An empty list reads back as an empty list, not as absent.
        SettingsStore::setStringList(QStringLiteral("none"), {});
        QCOMPARE(SettingsStore::getInt(QStringLiteral("user_id")), std::optional<qint64>(42));
        QCOMPARE(SettingsStore::getBool(QStringLiteral("minimize_to_tray")), std::optional<bool>(true));
        QCOMPARE(SettingsStore::getString(QStringLiteral("user_email")), std::optional<QString>(QStringLiteral("a,b@example.com")));
        QCOMPARE(SettingsStore::getStringList(QStringLiteral("one")), std::optional<QStringList>(QStringList{QStringLiteral("1")}));
        QCOMPARE(SettingsStore::getStringList(QStringLiteral("none")), std::optional<QStringList>(QStringList()));
        QCOMPARE(SettingsStore::getInt(QStringLiteral("absent")), std::optional<qint64>());
        // The settings file lies under the test root.
        QVERIFY(SettingsStore::fileName().startsWith(TestSupport::testRoot()));
    }

    void settingsWriteThatCannotReachTheFileThrows()
    {
        SettingsStore::setString(QStringLiteral("kept"), QStringLiteral("before"));
        {
            // The settings file cannot be written while this object lives; it goes at the end of
            // the block, before the checks below.
            TestSupport::UnwritableSettingsFile unwritable;
            const QList<std::function<void()>> writes{
                [] { SettingsStore::setString(QStringLiteral("kept"), QStringLiteral("after")); },
                [] { SettingsStore::setInt(QStringLiteral("user_id"), 7); },
                [] { SettingsStore::setBool(QStringLiteral("minimize_to_tray"), false); },
                [] { SettingsStore::setStringList(QStringLiteral("one"), {QStringLiteral("2")}); },
                [] { SettingsStore::remove(QStringLiteral("kept")); },
            };
            for (const auto &write : writes) {
                try {
                    write();
                    // Reaching this means the write returned without throwing.
                    QFAIL("a write that never reached the file passed");
                } catch (const SettingsWriteError &error) {
                    // Every write error names the settings file's path.
                    QVERIFY2(error.message().contains(SettingsStore::fileName()), qPrintable(error.message()));
                }
            }
        }
        // The failed write left the earlier value in place, and once the file is writable again a
        // write succeeds.
        QCOMPARE(SettingsStore::getString(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("before")));
        SettingsStore::setString(QStringLiteral("kept"), QStringLiteral("again"));
        QCOMPARE(SettingsStore::getString(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("again")));
    }

    void timestampText_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        // Local 2025-03-01 14:05:09 in microseconds since the epoch; each row adds or subtracts
        // microseconds from it.
        const qint64 base = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)).toMSecsSinceEpoch() * 1000;
        // 407000 µs is exactly 407 ms, so only three fraction digits are written; the next row's
        // 407215 µs needs all six.
        QTest::newRow("milliseconds only") << base + 407000 << QStringLiteral("2025-03-01T14:05:09.407");
        QTest::newRow("with microseconds") << base + 407215 << QStringLiteral("2025-03-01T14:05:09.407215");
        // Adding 7 µs gives .000007: six digits, zero padded.
        QTest::newRow("zero padded") << base + 7 << QStringLiteral("2025-03-01T14:05:09.000007");
        QTest::newRow("whole second") << base << QStringLiteral("2025-03-01T14:05:09.000");
        // Lines of one second share its text; the next second and a second back get their own.
        QTest::newRow("next second") << base + 1005000 << QStringLiteral("2025-03-01T14:05:10.005");
        // Subtracting 1000 µs crosses into the second before, giving 08.999.
        QTest::newRow("second before") << base - 1000 << QStringLiteral("2025-03-01T14:05:08.999");
        // -1500 µs is -2000 µs plus 500, so the text is that of -2 ms (…59.998 in local time)
        // followed by 500: the split into milliseconds rounds toward earlier time.
        QTest::newRow("before 1970") << qint64(-1500)
                                     << QDateTime::fromMSecsSinceEpoch(-2).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                                            + QStringLiteral("500");
    }
    void timestampText()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        QCOMPARE(Clock::timestamp(Clock::TimePoint(std::chrono::microseconds(micros))), expected);
    }

    // A loop that yields when its slice is spent lets waiting events through (a click, a
    // timer) and starts a fresh slice; one that is not spent keeps going without a turn.
    // Lists show a stored time stamp as the Russian locale writes it; text that is no time
    // stamp stays as stored.
    void shownTimeText_data()
    {
        using namespace Qt::StringLiterals;
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // A fraction of any length, or none, is dropped; the shown text keeps the date as
        // dd.MM.yyyy and the time to the minute.
        QTest::newRow("microseconds") << u"2026-12-17T11:27:50.001919"_s << u"17.12.2026 11:27"_s;
        QTest::newRow("milliseconds") << u"2025-02-01T09:00:00.000"_s << u"01.02.2025 09:00"_s;
        QTest::newRow("seconds only") << u"2025-03-05T10:00:00"_s << u"05.03.2025 10:00"_s;
        QTest::newRow("not a time") << u"вчера"_s << u"вчера"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void shownTimeText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(Clock::shownText(stored), shown);
    }

    // A time stamp with a zone (as a server writes it) is shown in local time.
    void shownTimeTextOfAZonedStamp()
    {
        using namespace Qt::StringLiterals;
        const QDateTime utc(QDate(2026, 6, 1), QTime(8, 30), Qt::UTC);
        // The expected text comes from the same Russian short format applied to the UTC time
        // converted to local time, so the check holds in any time zone.
        QCOMPARE(Clock::shownText(u"2026-06-01T08:30:00.000Z"_s),
                 QLocale(QLocale::Russian, QLocale::Russia).toString(utc.toLocalTime(), QLocale::ShortFormat));
    }

    void workSliceYieldsWhenSpent()
    {
        WorkSlice slice(std::chrono::milliseconds(50));
        QVERIFY(!slice.isSpent());
        bool served = false;
        // A zero-delay timer queues an event that runs only when the event loop gets a turn.
        QTimer::singleShot(0, [&served] { served = true; });
        QElapsedTimer busy;
        busy.start();
        // Spins for longer than the 50 ms slice without returning to the event loop, so the slice
        // is spent and the timer has not run.
        while (busy.elapsed() < 55) {
        }
        QVERIFY(slice.isSpent());
        QVERIFY(!served);
        // yield gives the loop a turn, which runs the timer, and then starts a fresh slice, as the
        // next two checks show.
        TestSupport::await(slice.yield());
        QVERIFY(served);
        QVERIFY(!slice.isSpent());
    }

    void asyncMutexKeepsRequestOrder()
    {
        AsyncMutex mutex;
        QStringList trace;
        // Each worker holds the lock across a 5 ms wait; the expected trace has no interleaved in
        // and out lines, which only the lock guarantees.
        auto worker = [&](QString name) -> QCoro::Task<void> {
            auto lock = co_await mutex.lock();
            trace << name + QStringLiteral(" in");
            co_await Delay::wait(5ms);
            trace << name + QStringLiteral(" out");
        };
        // The tasks are made in the order a, b, c, and the trace expects each to get the lock in
        // that same order.
        auto a = worker(QStringLiteral("a"));
        auto b = worker(QStringLiteral("b"));
        auto c = worker(QStringLiteral("c"));
        TestSupport::await(std::move(a));
        TestSupport::await(std::move(b));
        TestSupport::await(std::move(c));
        QCOMPARE(trace.join(u','), QStringLiteral("a in,a out,b in,b out,c in,c out"));
        // Once all three have finished, every lock has been released.
        QVERIFY(!mutex.isLocked());
    }
};

QTEST_GUILESS_MAIN(TestPlatformLayer)
#include "tst_platform_layer.moc"
