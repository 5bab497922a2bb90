#include "platform/console.h"
#include "test_support.h"

#include <QFile>
#include <QtTest>

#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillora;
using namespace Qt::StringLiterals;

// The buffered writer carries every line of every thread to the standard error stream, in
// each thread's order and unchanged, and flush() returns only once all of it is written.
class TestConsole : public QObject {
    Q_OBJECT

private slots:
    void linesOfManyThreadsArriveWholeAndInOrder()
    {
        const QString path = TestSupport::testRoot() + u"/console.txt"_s;
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        FILE *file = std::fopen(QFile::encodeName(path).constData(), "w");
        QVERIFY(file);
        dup2(fileno(file), STDERR_FILENO);

        Console::installBufferedWriter();
        constexpr int kThreads = 4;
        // Far more text than the writer queues at once, so producers wait for the stream.
        constexpr int kLines = 30000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    Console::print(u"Поток "_s + QString::number(t) + u' ' + QString::number(i));
            });
        }
        for (auto &thread : threads)
            thread.join();
        Console::print(u"последняя строка"_s);
        Console::flush();
        const QByteArray written = TestSupport::readFile(path);

        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::fclose(file);

        const QList<QByteArray> lines = written.split('\n');
        QCOMPARE(lines.size(), qsizetype(kThreads * kLines + 2)); // the last line's break leaves one empty piece
        QCOMPARE(lines.at(lines.size() - 2), QByteArray("последняя строка"));
        std::vector<int> next(kThreads, 0);
        for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
            const QString line = QString::fromUtf8(lines[i]);
            const QStringList parts = line.split(u' ');
            QCOMPARE(parts.size(), qsizetype(3));
            QCOMPARE(parts[0], u"Поток"_s);
            const int t = parts[1].toInt();
            QCOMPARE(parts[2].toInt(), next[size_t(t)]);
            ++next[size_t(t)];
        }
    }
};

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
