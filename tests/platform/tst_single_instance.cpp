#include "platform/single_instance.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// Run as "<this test> --hold-instance <folder>", the executable is another start of the
// application: it takes the instance lock of the folder, prints "HOLDING", and then
// "ACTIVATED" each time a later start asks it to show its window.
constexpr const char *kHoldFlag = "--hold-instance";

int holdInstance(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SingleInstance instance(QString::fromLocal8Bit(argv[2]));
    if (instance.acquire() != SingleInstance::Outcome::Acquired || !instance.holdsLock())
        return 3;
    QObject::connect(&instance, &SingleInstance::activationRequested, &instance, [] {
        std::puts("ACTIVATED");
        std::fflush(stdout);
    });
    std::puts("HOLDING");
    std::fflush(stdout);
    return app.exec();
}

struct Holder {
    QProcess process;
    QByteArray output;

    bool start(const QString &folder)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHoldFlag), folder});
        return process.waitForStarted() && waitFor("HOLDING");
    }

    bool waitFor(const QByteArray &line)
    {
        const QByteArray wanted = line + '\n';
        const bool settled = QTest::qWaitFor(
            [&] {
                output += process.readAllStandardOutput();
                return output.contains(wanted) || process.state() == QProcess::NotRunning;
            },
            30000);
        return settled && output.contains(wanted);
    }

    ~Holder()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedAndShowsTheFirst()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Holder first;
        QVERIFY(first.start(dir.path()));

        SingleInstance second(dir.path());
        QCOMPARE(second.acquire(), SingleInstance::Outcome::AlreadyRunning);
        QVERIFY(!second.holdsLock());
        QVERIFY(first.waitFor("ACTIVATED"));
        QCOMPARE(first.process.state(), QProcess::Running);

        // Another user's folder (another test's home) is not held by the first.
        QTemporaryDir otherDir;
        SingleInstance elsewhere(otherDir.path());
        QCOMPARE(elsewhere.acquire(), SingleInstance::Outcome::Acquired);
        QVERIFY(elsewhere.holdsLock());
        QVERIFY(elsewhere.serverName() != second.serverName());
    }

    void lockOfAKilledProcessIsTakenOver()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            Holder killed;
            QVERIFY(killed.start(dir.path()));
            killed.process.kill();
            QVERIFY(killed.process.waitForFinished());
        }
        QVERIFY(QFile::exists(SingleInstance(dir.path()).lockPath()));

        SingleInstance next(dir.path());
        QCOMPARE(next.acquire(), SingleInstance::Outcome::Acquired);
        QVERIFY(next.holdsLock());
        // It listens in the killed one's place: a later start is refused and reaches it.
        QSignalSpy asked(&next, &SingleInstance::activationRequested);
        SingleInstance later(dir.path());
        QCOMPARE(later.acquire(), SingleInstance::Outcome::AlreadyRunning);
        QVERIFY(asked.wait(5000));
    }

    void lockFolderAndFileAreTheOwnersAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + u"/data/Quillora"_s;
        const mode_t previous = ::umask(0022);
        SingleInstance instance(folder);
        const SingleInstance::Outcome outcome = instance.acquire();
        ::umask(previous);
        QCOMPARE(outcome, SingleInstance::Outcome::Acquired);
        QCOMPARE(QFileInfo(instance.lockPath()).path(), folder);
        QCOMPARE(TestSupport::unixMode(folder), 0700);
        QCOMPARE(TestSupport::unixMode(dir.path() + u"/data"_s), 0700);
        QCOMPARE(TestSupport::unixMode(instance.lockPath()), 0600);
    }

    // A data folder that cannot be made (here a file stands where a folder should) must not
    // leave every start without a lock: the lock moves to the temporary folder, where a
    // second start meets it, whether its own data folder is usable or not.
    void unusableFolderFallsBackToTheTemporaryFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile blocker(dir.path() + u"/blocker"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString unusable = blocker.fileName() + u"/Quillora"_s;
        const QString fallback = dir.path() + u"/tmp/quillora-lock"_s;

        SingleInstance first(unusable, fallback);
        QCOMPARE(first.acquire(), SingleInstance::Outcome::Acquired);
        QCOMPARE(QFileInfo(first.lockPath()).path(), fallback);
        QCOMPARE(TestSupport::unixMode(fallback), 0700);
        QCOMPARE(TestSupport::unixMode(first.lockPath()), 0600);

        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        SingleInstance second(unusable, fallback);
        QCOMPARE(second.acquire(), SingleInstance::Outcome::AlreadyRunning);
        QVERIFY(asked.wait(5000));

        // The data folder usable again (the blocker gone): the running one still counts.
        QVERIFY(QFile::remove(blocker.fileName()));
        SingleInstance third(unusable, fallback);
        QCOMPARE(third.acquire(), SingleInstance::Outcome::AlreadyRunning);
        QVERIFY(!third.holdsLock());
        QVERIFY(!QFile::exists(unusable + u"/quillora.lock"_s));
    }

    // The fallback's name in the shared temporary folder is known in advance, so another user
    // can take it first: what stands there and is not our own folder is refused untouched.
    void foreignFallbackIsRefusedUntouched_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("link to a folder of ours") << u"link"_s;
        QTest::newRow("folder of another user") << u"foreign"_s;
        QTest::newRow("a file") << u"file"_s;
    }

    void foreignFallbackIsRefusedUntouched()
    {
        QFETCH(QString, shape);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile blocker(dir.path() + u"/blocker"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString fallback = dir.path() + u"/quillora-lock"_s;
        const QString target = dir.path() + u"/documents"_s;
        QVERIFY(QDir().mkpath(target));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        QString watched = target;
        if (shape == u"link"_s) {
            QVERIFY(QFile::link(target, fallback));
        } else if (shape == u"foreign"_s) {
            if (::getuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QDir().mkpath(fallback));
            QVERIFY(::chmod(QFile::encodeName(fallback).constData(), 0777) == 0);
            QVERIFY(::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0);
            watched = fallback;
        } else {
            QFile file(fallback);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const int modeBefore = TestSupport::unixMode(watched);

        SingleInstance instance(blocker.fileName() + u"/Quillora"_s, fallback);
        QCOMPARE(instance.acquire(), SingleInstance::Outcome::Unavailable);
        QVERIFY(!instance.holdsLock());
        QCOMPARE(TestSupport::unixMode(watched), modeBefore);
        QVERIFY(!QFile::exists(watched + u"/quillora.lock"_s));
        QVERIFY2(instance.failure().contains(fallback), qPrintable(instance.failure()));
    }

    // What lies around the fallback's name matters too: a folder above it that someone else
    // may write in lets them swap the folder after the checks, and a folder of ours that was
    // open to others (made under a loose umask) may hold a lock they put there, naming a
    // process that runs, which would keep the user from ever starting.
    void fallbackSurroundingsOthersCouldTouch_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("acquired");
        QTest::newRow("folder above open to all, not sticky") << u"open parent"_s << false;
        QTest::newRow("folder above of another user") << u"foreign parent"_s << false;
        QTest::newRow("folder above open to all and sticky") << u"sticky parent"_s << true;
        QTest::newRow("a live lock as a link in our folder") << u"linked lock"_s << true;
        QTest::newRow("a live lock of another user in our folder") << u"foreign lock"_s << true;
    }

    void fallbackSurroundingsOthersCouldTouch()
    {
        QFETCH(QString, shape);
        QFETCH(bool, acquired);
        if ((shape == u"foreign parent"_s || shape == u"foreign lock"_s) && ::getuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile blocker(dir.path() + u"/blocker"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString parent = dir.path() + u"/shared"_s;
        QVERIFY(QDir().mkpath(parent));
        const QByteArray parentName = QFile::encodeName(parent);
        const QString fallback = parent + u"/quillora-lock"_s;
        // A lock this very process holds elsewhere: its file names a process that runs.
        QLockFile live(dir.path() + u"/live.lock"_s);
        QVERIFY(live.tryLock(0));
        QFile liveFile(dir.path() + u"/live.lock"_s);
        QVERIFY(liveFile.open(QIODevice::ReadOnly));
        const QByteArray liveLock = liveFile.readAll();
        liveFile.close();
        const QString lockName = fallback + u"/quillora.lock"_s;
        if (shape == u"open parent"_s) {
            QVERIFY(::chmod(parentName.constData(), 0777) == 0);
        } else if (shape == u"foreign parent"_s) {
            QVERIFY(::chown(parentName.constData(), 65534, 65534) == 0);
        } else if (shape == u"sticky parent"_s) {
            QVERIFY(::chmod(parentName.constData(), 01777) == 0);
        } else {
            QVERIFY(QDir().mkpath(fallback));
            QVERIFY(::chmod(QFile::encodeName(fallback).constData(), 0777) == 0);
            if (shape == u"linked lock"_s) {
                QVERIFY(QFile::link(liveFile.fileName(), lockName));
            } else {
                QFile planted(lockName);
                QVERIFY(planted.open(QIODevice::WriteOnly));
                planted.write(liveLock);
                planted.close();
                QVERIFY(::chown(QFile::encodeName(lockName).constData(), 65534, 65534) == 0);
            }
        }

        SingleInstance instance(blocker.fileName() + u"/Quillora"_s, fallback);
        const SingleInstance::Outcome outcome = instance.acquire();
        if (!acquired) {
            QCOMPARE(outcome, SingleInstance::Outcome::Unavailable);
            QVERIFY(!QFileInfo::exists(fallback));
            QVERIFY2(instance.failure().contains(parent), qPrintable(instance.failure()));
            return;
        }
        QCOMPARE(outcome, SingleInstance::Outcome::Acquired);
        QCOMPARE(instance.lockPath(), lockName);
        const QFileInfo lock(lockName);
        QVERIFY(!lock.isSymLink());
        QCOMPARE(lock.ownerId(), ::getuid());
        QCOMPARE(TestSupport::unixMode(fallback), 0700);
        // What a link pointed at is left as it was.
        QVERIFY(liveFile.open(QIODevice::ReadOnly));
        QCOMPARE(liveFile.readAll(), liveLock);
    }

    void noLockAtAllRefusesToStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile blocker(dir.path() + u"/blocker"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SingleInstance instance(blocker.fileName() + u"/data"_s, blocker.fileName() + u"/tmp"_s);
        QCOMPARE(instance.acquire(), SingleInstance::Outcome::Unavailable);
        QVERIFY(!instance.holdsLock());
        // Both places are named for the user.
        QVERIFY2(instance.failure().contains(blocker.fileName() + u"/data/quillora.lock"_s), qPrintable(instance.failure()));
        QVERIFY2(instance.failure().contains(blocker.fileName() + u"/tmp/quillora.lock"_s), qPrintable(instance.failure()));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], kHoldFlag) == 0)
        return holdInstance(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
