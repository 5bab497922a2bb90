#include "platform/single_instance.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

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
    if (!instance.acquire() || !instance.holdsLock())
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
        QVERIFY(!second.acquire());
        QVERIFY(!second.holdsLock());
        QVERIFY(first.waitFor("ACTIVATED"));
        QCOMPARE(first.process.state(), QProcess::Running);

        // Another user's folder (another test's home) is not held by the first.
        QTemporaryDir otherDir;
        SingleInstance elsewhere(otherDir.path());
        QVERIFY(elsewhere.acquire());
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
        QVERIFY(next.acquire());
        QVERIFY(next.holdsLock());
        // It listens in the killed one's place: a later start is refused and reaches it.
        QSignalSpy asked(&next, &SingleInstance::activationRequested);
        SingleInstance later(dir.path());
        QVERIFY(!later.acquire());
        QVERIFY(asked.wait(5000));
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
