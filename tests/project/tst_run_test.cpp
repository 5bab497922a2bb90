// The runner every test goes through leaves nothing behind: whatever it starts for a test (the
// session bus, the keyring, the display and the accessibility bus) ends with the test.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The processes that still carry the test world's root in their environment.
QStringList processesOf(const QString &root)
{
    QStringList left;
    const QByteArray marker = "QUILLORA_TEST_ROOT=" + root.toUtf8();
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool isPid = false;
        pid.toInt(&isPid);
        if (!isPid)
            continue;
        QFile environment(u"/proc/%1/environ"_s.arg(pid));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        if (environment.readAll().split('\0').contains(marker)) {
            QFile command(u"/proc/%1/cmdline"_s.arg(pid));
            command.open(QIODevice::ReadOnly);
            left.append(pid + u' ' + QString::fromUtf8(command.readAll().replace('\0', ' ')));
        }
    }
    return left;
}

} // namespace

class TestRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWhatItStarts_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("plain") << QStringList();
        QTest::newRow("display") << QStringList{u"--display"_s};
    }

    void endsWhatItStarts()
    {
        QFETCH(QStringList, options);
        QProcess runner;
        runner.setProcessChannelMode(QProcess::SeparateChannels);
        // The test inside asks the keyring (which starts it for good) and prints its world.
        const QString inner = u"dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                              "/org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping >/dev/null; "
                              "echo \"$QUILLORA_TEST_ROOT\"; exit 5"_s;
        runner.start(QStringLiteral(QUILLORA_TEST_SUPPORT_DIR "/run-test"),
                     options + QStringList{u"/bin/sh"_s, u"-c"_s, inner});
        QVERIFY(runner.waitForFinished(60000));
        // The test's own status comes back.
        QCOMPARE(runner.exitCode(), 5);
        const QString root = QString::fromUtf8(runner.readAllStandardOutput()).trimmed();
        QVERIFY2(root.startsWith(u'/'), qPrintable(root));
        QVERIFY(!QDir(root).exists());
        QStringList left;
        // A process being ended takes a moment to leave.
        const bool ended = QTest::qWaitFor([&] { return (left = processesOf(root)).isEmpty(); }, 3000);
        QVERIFY2(ended, qPrintable(left.join(u"; "_s)));
    }
};

QTEST_MAIN(TestRunTest)
#include "tst_run_test.moc"
