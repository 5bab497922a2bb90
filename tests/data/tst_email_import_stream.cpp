#include "data/email_import_stream.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "test_support.h"

#include <QTimer>
#include <QtTest>

#include <algorithm>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// A reader whose stack reaches this far below where it began nests one resumption per event:
// a longer backlog would overflow the stack and take the test with it.
constexpr qptrdiff stackBound = 1024 * 1024;

// Events a reader may take one after another without a turn of the event loop between them.
// The stream hands the reader a fresh stack from the event loop every few dozen events;
// without that, a whole backlog comes in one turn, nested one resumption deeper per event
// unless the optimiser happens to turn each hand-over into a tail call. Counted, not measured
// by the stack alone, so the test fails in an optimised build too.
constexpr int eventsInOneTurnBound = 1024;

struct Reading {
    QList<qint64> numbers;
    QString error;
    // How far below the frame that began reading the reader's stack went, in bytes.
    qptrdiff deepest = 0;
    // The most events taken within one turn of the event loop.
    int mostInOneTurn = 0;
};

const char *stackHere() { return static_cast<const char *>(__builtin_frame_address(0)); }

QCoro::Task<Reading> readAll(std::shared_ptr<EmailImportStream> stream, const int &turns)
{
    Reading reading;
    const char *start = stackHere();
    int turnOfLastEvent = -1;
    int inThisTurn = 0;
    QCoro::AsyncGenerator<RecordMap> events = EmailImportStream::read(std::move(stream));
    try {
        auto it = co_await events.begin();
        while (it != events.end()) {
            reading.numbers.append((*it).value(u"n"_s).toInt());
            inThisTurn = turns == turnOfLastEvent ? inThisTurn + 1 : 1;
            turnOfLastEvent = turns;
            reading.mostInOneTurn = std::max(reading.mostInOneTurn, inThisTurn);
            reading.deepest = std::max(reading.deepest, qptrdiff(start - stackHere()));
            if (reading.deepest > stackBound)
                co_return reading;
            co_await ++it;
        }
    } catch (const AppError &error) {
        reading.error = error.message();
    }
    co_return reading;
}

} // namespace

class TestEmailImportStream : public QObject {
    Q_OBJECT

private slots:
    void backlogIsReadWhole_data();
    void backlogIsReadWhole();
};

void TestEmailImportStream::backlogIsReadWhole_data()
{
    QTest::addColumn<int>("events");
    QTest::addColumn<QString>("error");
    // Long enough that one nested resumption per event overflows a default 8 MB stack in a
    // build without optimisation, and a sanitizer build's well before that.
    QTest::newRow("long backlog, then the end") << 100000 << QString();
    QTest::newRow("backlog, then an error") << 1000 << u"диск переполнен"_s;
    QTest::newRow("only the end") << 0 << QString();
}

// Everything the import sent before the reader came is there, in order, then the end or the
// error, and taking a backlog at once does not deepen the reader's stack with every event.
void TestEmailImportStream::backlogIsReadWhole()
{
    QFETCH(int, events);
    QFETCH(QString, error);
    auto stream = std::make_shared<EmailImportStream>();
    for (int i = 0; i < events; ++i)
        stream->push(RecordMap{{u"n"_s, Value(i)}});
    if (error.isEmpty())
        stream->close();
    else
        stream->fail(error);

    // Ticks at every turn of the event loop.
    int turns = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, &turn, [&turns] { ++turns; });
    turn.start();

    const Reading reading = TestSupport::await(readAll(stream, turns));
    QVERIFY2(reading.deepest <= stackBound,
             qPrintable(u"the stack went %1 bytes deep after %2 events"_s.arg(reading.deepest).arg(reading.numbers.size())));
    QVERIFY2(reading.mostInOneTurn <= eventsInOneTurnBound,
             qPrintable(u"%1 events were taken within one turn of the event loop"_s.arg(reading.mostInOneTurn)));
    QCOMPARE(reading.numbers.size(), events);
    for (int i = 0; i < events; ++i) {
        if (reading.numbers[i] != i)
            QFAIL(qPrintable(u"event %1 arrived as number %2"_s.arg(i).arg(reading.numbers[i])));
    }
    QCOMPARE(reading.error, error);
}

QTEST_GUILESS_MAIN(TestEmailImportStream)
#include "tst_email_import_stream.moc"
