#include "models/json_codec.h"
#include "models/value.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <cmath>
#include <limits>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

QByteArray nested(char open, qsizetype depth)
{
    QByteArray text;
    const QByteArray start = open == '[' ? QByteArray("[") : QByteArray("{\"a\":");
    const char close = open == '[' ? ']' : '}';
    for (qsizetype i = 0; i < depth; ++i)
        text += start;
    text += "1";
    text += QByteArray(depth, close);
    return text;
}

double throughJson(double real) { return JsonCodec::parse(JsonCodec::write(Value(real))).toDouble(); }

} // namespace

class TestJsonCodec : public QObject {
    Q_OBJECT

private slots:
    // Every reader of outside JSON (the model, unsubscribe and account answers, the store's
    // files) goes through parse or parseArray: a deep body must be an ordinary decode error,
    // not a crash, and the depth our records need must still read.
    void nesting_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("200 KB of arrays") << QByteArray(100000, '[') + QByteArray(100000, ']') << false;
        QTest::newRow("200 KB of arrays, never closed") << QByteArray(200000, '[') << false;
        QTest::newRow("objects 50k deep") << nested('{', 50000) << false;
        QTest::newRow("arrays at the limit") << nested('[', JsonCodec::kMaxDepth) << true;
        QTest::newRow("arrays one past the limit") << nested('[', JsonCodec::kMaxDepth + 1) << false;
        QTest::newRow("objects at the limit") << nested('{', JsonCodec::kMaxDepth) << true;
    }
    void nesting()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        try {
            const Value value = JsonCodec::parse(json);
            QVERIFY2(accepted, "a body nested past the limit was read");
        } catch (const JsonError &error) {
            QVERIFY2(!accepted, error.what());
            QVERIFY2(QByteArray(error.what()).contains("invalid JSON at offset"), error.what());
        }

        // The streaming reader of the store's files: the same limit, the outer array included.
        if (json.startsWith('[')) {
            bool read = true;
            try {
                JsonCodec::parseArray(json, [](Value &&) {});
            } catch (const JsonError &) {
                read = false;
            }
            QCOMPARE(read, accepted);
        }
    }

    // A number from the network or a file: an error when no double can hold it, otherwise
    // the nearest double, and never a crash. Each is read alone and inside a store file.
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<double>("expected");

        QTest::newRow("0e100") << QByteArray("0e100") << true << false << 0.0;
        QTest::newRow("2e308") << QByteArray("2e308") << false << false << 0.0;
        QTest::newRow("long mantissa, exponent -336")
            << QByteArray("128.74836467836484838364836483643636483648e-336") << true << false << 0.0;
        QTest::newRow("exponent -340") << QByteArray("33955.11676071800e-340") << true << false << 0.0;
        QTest::newRow("negative, below the smallest") << QByteArray("-33955.11676071800e-340") << true << false << -0.0;
        QTest::newRow("above the largest") << QByteArray("1.7976931348623159e308") << false << false << 0.0;
        QTest::newRow("above the largest, negative") << QByteArray("-179769313486231590000e288") << false << false << 0.0;
        QTest::newRow("310 digits") << QByteArray("1" + QByteArray(310, '0')) << false << false << 0.0;
        QTest::newRow("long exponent") << QByteArray("1e99999999999999999999") << false << false << 0.0;
        QTest::newRow("long negative exponent") << QByteArray("1e-99999999999999999999") << true << false << 0.0;
        QTest::newRow("zeros") << QByteArray("0.00000000000000000000000") << true << false << 0.0;
        QTest::newRow("largest, rounded down") << QByteArray("1.7976931348623158e308") << true << false
                                               << std::numeric_limits<double>::max();
        QTest::newRow("smallest subnormal") << QByteArray("4.9e-324") << true << false
                                            << std::numeric_limits<double>::denorm_min();
        QTest::newRow("0.1") << QByteArray("0.1") << true << false << 0.1;
        QTest::newRow("5.0 stays a real") << QByteArray("5.0") << true << false << 5.0;
        QTest::newRow("1E2") << QByteArray("1E+2") << true << false << 100.0;
        QTest::newRow("integer") << QByteArray("-9223372036854775808") << true << true << -9223372036854775808.0;
        // Reals a double holds, which the reader's own range checks refused.
        QTest::newRow("0e309") << QByteArray("0e309") << true << false << 0.0;
        QTest::newRow("-0E+400") << QByteArray("-0E+400") << true << false << -0.0;
        QTest::newRow("0.000e312") << QByteArray("0.000e312") << true << false << 0.0;
        QTest::newRow("0.01e309") << QByteArray("0.01e309") << true << false << 1e307;
        QTest::newRow("400 digits, exponent -100") << QByteArray("1" + QByteArray(400, '0') + "e-100") << true << false
                                                   << 1e300;
        QTest::newRow("320 digits, fraction") << QByteArray("-2" + QByteArray(319, '0') + ".5e-20") << true << false
                                              << -2e299;
        QTest::newRow("1e309 after all") << QByteArray("0.1e310") << false << false << 0.0;
        QTest::newRow("leading zero stays refused") << QByteArray("00e400") << false << false << 0.0;
        QTest::newRow("integer past 64 bits") << QByteArray("18446744073709551616") << true << false
                                              << 18446744073709551616.0;
    }
    void numbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        QFETCH(bool, integer);
        QFETCH(double, expected);

        const auto check = [&](const Value &value) {
            QCOMPARE(value.isInt(), integer);
            QVERIFY(value.isNumber());
            QCOMPARE(std::bit_cast<quint64>(value.toDouble()), std::bit_cast<quint64>(expected));
        };
        if (accepted) {
            check(JsonCodec::parse(json));
            int items = 0;
            JsonCodec::parseArray("[{\"a\":" + json + "}," + json + "]", [&](Value &&item) {
                check(items++ == 0 ? *item.toMap().find(u"a"_s) : item);
            });
            QCOMPARE(items, 2);
        } else {
            QVERIFY_THROWS_EXCEPTION(JsonError, JsonCodec::parse(json));
            QVERIFY_THROWS_EXCEPTION(JsonError, JsonCodec::parseArray("[" + json + "]", [](Value &&) {}));
        }
    }

    // Such a number is read again from a second pass over the text: the texts around it stay
    // as written, and the items handed over before it are not handed over twice.
    void numbersReadAgainLeaveTheTextsAlone()
    {
        const QByteArray json = "[\"0e309 \\\"1e999\\\" 0.000e312\", {\"0e400\": 0e400}, \"\\\\\", 7, 1e-400, 0.000e312]";
        QList<Value> items;
        JsonCodec::parseArray(json, [&](Value &&item) { items.append(std::move(item)); });
        QCOMPARE(items.size(), 6);
        QCOMPARE(items[0].toString(), u"0e309 \"1e999\" 0.000e312"_s);
        QCOMPARE(items[1].toMap().find(u"0e400"_s)->toDouble(), 0.0);
        QCOMPARE(items[2].toString(), u"\\"_s);
        QCOMPARE(items[3].toInt(), 7);
        QCOMPARE(items[5].toDouble(), 0.0);
        QCOMPARE(JsonCodec::parse(json).toList().size(), 6);
    }

    // What is written reads back as the very same real, bit for bit.
    // The reader takes a NUL for the end of the text: a file with one must not read as the
    // part before it, by either reader.
    void textsHoldingANulAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("after a complete array") << QByteArray("[1]\0[2]", 7);
        QTest::newRow("last byte") << QByteArray("[1]\0", 4);
        QTest::newRow("inside a text") << QByteArray("[\"a\0b\"]", 7);
        QTest::newRow("between items") << QByteArray("[1,\0 2]", 7);
    }
    void textsHoldingANulAreRefused()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonError, JsonCodec::parse(json));
        QVERIFY_THROWS_EXCEPTION(JsonError, JsonCodec::parseArray(json, [](Value &&) {}));
    }

    void realsRoundTrip_data()
    {
        QTest::addColumn<double>("real");
        QTest::newRow("0.1") << 0.1;
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
        QTest::newRow("one third") << 1.0 / 3.0;
        QTest::newRow("negative zero") << -0.0;
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
        QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
        QTest::newRow("largest") << std::numeric_limits<double>::max();
        QTest::newRow("2^53 + 2") << 9007199254740994.0;
        QTest::newRow("long mantissa") << 2.2250738585072011e-308;
        QTest::newRow("many digits") << 0.8214235416364532;
    }
    void realsRoundTrip()
    {
        QFETCH(double, real);
        QCOMPARE(std::bit_cast<quint64>(throughJson(real)), std::bit_cast<quint64>(real));
    }

    void randomRealsRoundTrip()
    {
        QRandomGenerator random(20261216);
        int off = 0;
        QString first;
        for (int i = 0; i < 200000; ++i) {
            const double real = std::bit_cast<double>(random.generate64());
            if (!std::isfinite(real))
                continue;
            if (std::bit_cast<quint64>(throughJson(real)) != std::bit_cast<quint64>(real)) {
                if (off++ == 0)
                    first = QString::fromLatin1(JsonCodec::write(Value(real)));
            }
        }
        QVERIFY2(off == 0, qPrintable(QString::number(off) + u" reals read back changed, first "_s + first));
    }

    // Decimal texts as another program writes them (long digit runs, zeros, far exponents on
    // both sides) read as strtod reads them, and only those past the largest double are
    // refused, by both readers; a streamed array of them hands each item over once, in order.
    void randomDecimalTextsReadAsStrtod()
    {
        QRandomGenerator random(20261217);
        const auto digits = [&](int count, bool leadingZeroAllowed) {
            QByteArray text;
            for (int i = 0; i < count; ++i)
                text += char('0' + (i == 0 && !leadingZeroAllowed ? random.bounded(1, 10) : random.bounded(10)));
            return text;
        };
        QList<QByteArray> texts;
        for (int i = 0; i < 20000; ++i) {
            QByteArray text = random.bounded(2) ? "-" : "";
            const int shape = random.bounded(4);
            if (shape == 0)
                text += "0";
            else if (shape == 1)
                text += "0." + QByteArray(random.bounded(0, 400), '0') + digits(random.bounded(1, 30), true);
            else if (shape == 2)
                text += digits(random.bounded(1, 420), false);
            else
                text += digits(random.bounded(1, 20), false) + "." + digits(random.bounded(1, 20), true);
            if (random.bounded(4) != 0) {
                text += random.bounded(2) ? "e" : "E";
                const int sign = random.bounded(3);
                text += sign == 0 ? "" : sign == 1 ? "+" : "-";
                text += QByteArray::number(random.bounded(0, 700));
            }
            texts.append(text);
        }

        QByteArray array = "[";
        QList<double> expected;
        int wrong = 0;
        QByteArray firstWrong;
        for (const QByteArray &text : texts) {
            errno = 0;
            const double real = std::strtod(text.constData(), nullptr);
            const bool refused = std::isinf(real);
            // An integer ("-0" too) is read as an integer: its value is what must match.
            std::optional<Value> read;
            try {
                read = JsonCodec::parse(text);
            } catch (const JsonError &) {
            }
            const auto same = [&](const Value &value) {
                return value.isInt() ? double(value.toInt()) == real
                                     : std::bit_cast<quint64>(value.toDouble()) == std::bit_cast<quint64>(real);
            };
            if (refused ? read.has_value() : !read || !same(*read)) {
                if (wrong++ == 0)
                    firstWrong = text;
            }
            if (!refused) {
                array += text + ",";
                expected.append(real);
            }
        }
        QVERIFY2(wrong == 0, qPrintable(QString::number(wrong) + u" texts read wrong, first "_s
                                        + QString::fromLatin1(firstWrong.left(80))));
        array.back() = ']';
        qsizetype at = 0;
        int off = 0;
        JsonCodec::parseArray(array, [&](Value &&item) {
            if (at >= expected.size()
                || (item.isInt() ? double(item.toInt()) != expected[at]
                                 : std::bit_cast<quint64>(item.toDouble()) != std::bit_cast<quint64>(expected[at])))
                ++off;
            ++at;
        });
        QCOMPARE(at, expected.size());
        QCOMPARE(off, 0);
    }

    // The same through the store's writer and streaming reader.
    void realsRoundTripThroughArrays()
    {
        QRandomGenerator random(7);
        std::vector<double> reals;
        for (int i = 0; i < 20000; ++i)
            reals.push_back(random.generateDouble() * std::pow(10.0, random.bounded(-20, 20)));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        JsonCodec::writeArray(buffer, qsizetype(reals.size()), [&](qsizetype i) { return Value(reals[size_t(i)]); });
        size_t at = 0;
        int off = 0;
        JsonCodec::parseArray(buffer.data(), [&](Value &&item) {
            if (std::bit_cast<quint64>(item.toDouble()) != std::bit_cast<quint64>(reals[at++]))
                ++off;
        });
        QCOMPARE(at, reals.size());
        QCOMPARE(off, 0);
    }

    // A long array is written in slices by several threads: the text must be what one pass
    // writes, at every length around the slice edges, and a failing item must still fail the
    // whole write instead of leaving a gap.
    void longArraysAreWrittenAsOnePass_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("failingItem");
        // Items from here on hold 4,000 characters (8 KB): the slices, sized by the short
        // items before, must stop early and still put every item out once, in order.
        QTest::addColumn<int>("longFrom");
        for (const int count : {4095, 4096, 4097, 10000, 20481})
            QTest::addRow("%d items", count) << count << -1 << count;
        QTest::newRow("an item of a later slice fails") << 10000 << 6001 << 10000;
        QTest::newRow("long items after short ones") << 6000 << -1 << 4500;
        QTest::newRow("long items throughout") << 5000 << -1 << 0;
    }
    void longArraysAreWrittenAsOnePass()
    {
        QFETCH(int, count);
        QFETCH(int, failingItem);
        QFETCH(int, longFrom);
        const QString longText(4000, u'ж');
        const auto item = [failingItem, longFrom, &longText](qsizetype i) {
            if (i == failingItem)
                return Value(std::numeric_limits<double>::quiet_NaN());
            RecordMap map;
            map.append(u"id"_s, qint64(i));
            map.append(u"name"_s, QString(u"Фирма \"%1\"\n"_s.arg(i) + (i >= longFrom ? longText : QString())));
            map.append(u"tags"_s, ValueList{Value(i % 2 == 0), Value()});
            return Value(map);
        };
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (failingItem >= 0) {
            QVERIFY_THROWS_EXCEPTION(JsonError, JsonCodec::writeArray(buffer, count, item));
            return;
        }
        JsonCodec::writeArray(buffer, count, item);
        ValueList all;
        for (int i = 0; i < count; ++i)
            all.push_back(item(i));
        QCOMPARE(buffer.data(), JsonCodec::write(Value(all)));
    }
};

QTEST_GUILESS_MAIN(TestJsonCodec)
#include "tst_json_codec.moc"
