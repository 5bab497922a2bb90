/*
 * Checks ChunkedList<int> against a plain QList<int> model. Each data row fills both with 0 to
 * size - 1, takes a copy of the chunked list, applies the same change to the list and the model,
 * then compares every read path: size, emptiness, iteration, index, toList, first and last.
 * Because each value equals its starting index, a predicate on values also picks positions, such
 * as the whole second chunk. The copy taken before the change must still read as the original
 * numbers.
 */
#include "data/store/chunked_list.h"

#include <QList>
#include <QtTest>

using namespace quillora;

namespace {

// Taken from the class, so the row sizes fall on and across chunk boundaries whatever the chunk
// size is.
constexpr qsizetype kChunk = ChunkedList<int>::kChunkSize;

QList<int> numbers(qsizetype count)
{
    QList<int> list;
    for (qsizetype i = 0; i < count; ++i)
        list.append(int(i));
    return list;
}

// Iterator and index access are read separately, so a disagreement between the iterator and at()
// shows up in one comparison or the other.
QList<int> viaIteration(const ChunkedList<int> &list)
{
    QList<int> seen;
    for (int value : list)
        seen.append(value);
    return seen;
}

QList<int> viaIndex(const ChunkedList<int> &list)
{
    QList<int> seen;
    for (qsizetype i = 0; i < list.size(); ++i)
        seen.append(list.at(i));
    return seen;
}

} // namespace

// The store's firm list: a copy taken before a change (as a write's snapshot is) must keep
// what it held, and the changed list must read the same by position, by iteration and as a
// plain list, across chunk boundaries and after chunks empty out.
class TestChunkedList : public QObject {
    Q_OBJECT

private slots:
    void changesLeaveCopiesAsTheyWere_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("change");
        QTest::newRow("replace the first") << 3 * kChunk << QStringLiteral("replace 0");
        QTest::newRow("replace at a chunk's end") << 3 * kChunk << QStringLiteral("replace end");
        QTest::newRow("replace the last") << 3 * kChunk + 7 << QStringLiteral("replace last");
        QTest::newRow("append to a full last chunk") << 2 * kChunk << QStringLiteral("append");
        QTest::newRow("append to a short last chunk") << 2 * kChunk + 1 << QStringLiteral("append");
        QTest::newRow("remove scattered") << 3 * kChunk + 5 << QStringLiteral("remove every 7th");
        QTest::newRow("remove a whole middle chunk") << 3 * kChunk << QStringLiteral("remove chunk 1");
        QTest::newRow("remove all") << 2 * kChunk + 3 << QStringLiteral("remove all");
        QTest::newRow("append after a removal") << 3 * kChunk << QStringLiteral("remove chunk 1, append");
        // "truncate N" keeps N items: kChunk + 3 keeps the first chunk and three more.
        QTest::newRow("truncate within a chunk") << 3 * kChunk << QStringLiteral("truncate %1").arg(kChunk + 3);
        QTest::newRow("truncate at a chunk's end, append") << 3 * kChunk << QStringLiteral("truncate %1, append").arg(2 * kChunk);
        QTest::newRow("truncate to nothing") << kChunk + 1 << QStringLiteral("truncate 0");
    }
    void changesLeaveCopiesAsTheyWere()
    {
        QFETCH(qsizetype, size);
        QFETCH(QString, change);
        ChunkedList<int> list(numbers(size));
        QList<int> model = numbers(size);
        const ChunkedList<int> copy = list;

        if (change == QStringLiteral("replace 0")) {
            list.replace(0, -1);
            model[0] = -1;
        } else if (change == QStringLiteral("replace end")) {
            list.replace(kChunk - 1, -1);
            model[kChunk - 1] = -1;
        } else if (change == QStringLiteral("replace last")) {
            list.replace(size - 1, -1);
            model[size - 1] = -1;
        } else if (change.startsWith(QStringLiteral("truncate "))) {
            // For "truncate N, append" the second word is "N,"; the comma is stripped before the
            // number is parsed.
            const qsizetype kept = change.section(u' ', 1, 1).remove(u',').toLongLong();
            list.truncate(kept);
            model.resize(kept);
        } else if (change.startsWith(QStringLiteral("remove"))) {
            const auto predicate = [&change](int value) {
                if (change == QStringLiteral("remove every 7th"))
                    return value % 7 == 0;
                if (change == QStringLiteral("remove all"))
                    return true;
                // Reached by both "remove chunk 1" rows: values from kChunk up to 2 * kChunk are
                // exactly the second chunk.
                return value >= kChunk && value < 2 * kChunk;
            };
            // Both removeIf calls return the number removed, and these counts must match too.
            QCOMPARE(list.removeIf(predicate), model.removeIf(predicate));
        }
        // The append comes after any earlier change; rows whose change is only "append" do nothing
        // above.
        if (change.endsWith(QStringLiteral("append"))) {
            list.append(-2);
            model.append(-2);
        }

        QCOMPARE(list.size(), model.size());
        QCOMPARE(list.isEmpty(), model.isEmpty());
        QCOMPARE(viaIteration(list), model);
        QCOMPARE(viaIndex(list), model);
        QCOMPARE(list.toList(), model);
        if (!model.isEmpty()) {
            QCOMPARE(list.first(), model.first());
            QCOMPARE(list.last(), model.last());
        }
        QCOMPARE(copy.toList(), numbers(size));
        QCOMPARE(viaIndex(copy), numbers(size));
        // The list must equal the untouched copy exactly when the model still equals the original
        // numbers.
        QCOMPARE(copy == list, model == numbers(size));
    }
};

QTEST_GUILESS_MAIN(TestChunkedList)
#include "tst_chunked_list.moc"
