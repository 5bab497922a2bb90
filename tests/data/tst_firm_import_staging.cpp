#include "data/firm_import_staging.h"
#include "models/json_codec.h"
#include "platform/app_error.h"
#include "test_support.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestFirmImportStaging : public QObject {
    Q_OBJECT

private slots:
    void storedBytesAsWritten_data();
    void storedBytesAsWritten();
    void boundIsBytesAsStored_data();
    void boundIsBytesAsStored();
};

namespace {

// A row of a full export: about 120 characters beside its description.
ExcelImportData record(int i, const QString &description)
{
    ExcelImportData data;
    data.name = u"Фирма номер "_s + QString::number(i);
    data.email = u"firm"_s + QString::number(i) + u"@example.ru"_s;
    data.description = description;
    data.rubrics = u"Рубрика "_s + QString::number(i % 50);
    data.address = u"ул. Ленина, д. "_s + QString::number(i % 300);
    data.city = u"Новосибирск"_s;
    data.phone = u"+7 900 "_s + QString::number(i).rightJustified(7, u'0');
    data.website = u"https://firm"_s + QString::number(i) + u".example.ru"_s;
    return data;
}

} // namespace

// The bound is only as good as its measure: what a firm is counted at must be what the
// store writes for it, never less, whatever its texts hold.
void TestFirmImportStaging::storedBytesAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << u"Plain text, 100% ASCII"_s;
    QTest::newRow("Cyrillic") << u"Продажа и ремонт оборудования"_s;
    QTest::newRow("quotes, backslashes, line breaks") << u"\"A\" \\ B\nC\r\tD"_s;
    QTest::newRow("other control characters") << u"a"_s + QChar(0x01) + QChar(0x1f) + u"b"_s;
    QTest::newRow("beyond the basic plane") << u"\U0001F600 и \u20AC"_s;
}

void TestFirmImportStaging::storedBytesAsWritten()
{
    QFETCH(QString, text);
    Firm firm;
    firm.id = 123456;
    firm.name = text;
    firm.email = u"a@x.ru"_s;
    firm.description = text + text;
    firm.city = text;
    firm.groupId = 7;
    firm.userId = 1;
    firm.createdAt = u"2026-12-17T12:00:00.123456"_s;
    firm.updatedAt = u"2026-12-17T12:00:00.123"_s;
    const qint64 written = JsonCodec::write(Value(firm.toMap())).size() + 1;
    const qint64 counted = FirmImportStaging::storedBytes(firm);
    QVERIFY2(counted >= written, qPrintable(QString::number(counted) + u" < "_s + QString::number(written)));
    // The spare is the widest id, group and stamps, not the texts.
    QVERIFY2(counted <= written + 40, qPrintable(QString::number(counted) + u" vs "_s + QString::number(written)));
}

// One import's bound is what its firms take in the store, set by what the store can hold:
// an export of the shape of 500,000 firms with 500-character descriptions is taken, at a
// tenth of the size against a tenth of the bound, while the text a few rows repeat is not
// what decides.
void TestFirmImportStaging::boundIsBytesAsStored_data()
{
    QTest::addColumn<int>("firms");
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("refusedAtRow"); // 0: taken whole
    QTest::newRow("500k export at a tenth") << 50000 << 500 << qint64(0);
    // About 59 KB a firm as stored, mostly two-byte letters: the bound's tenth, 107 MB, holds
    // 1,825 of them, the first on row 2.
    QTest::newRow("long shared text") << 5000 << 32000 << qint64(1827);
}

void TestFirmImportStaging::boundIsBytesAsStored()
{
    QFETCH(int, firms);
    QFETCH(int, length);
    QFETCH(qint64, refusedAtRow);
    const QString filler = u"Продажа и ремонт оборудования, доставка по городу. "_s.repeated(length / 50 + 1).left(length);
    FirmImportStaging staging(std::nullopt, FirmImportStaging::kMaxStoredBytes / 10);
    QString failure;
    qint64 row = 2;
    try {
        for (int i = 0; i < firms; ++i, ++row)
            staging.take(row, record(i, filler));
    } catch (const AppError &error) {
        failure = error.message();
    }
    if (refusedAtRow == 0) {
        QCOMPARE(failure, QString());
        QCOMPARE(staging.size(), qsizetype(firms));
    } else {
        QVERIFY2(!failure.isEmpty(), "taken whole");
        QCOMPARE(row, refusedAtRow);
        QVERIFY2(failure.contains(u"(строка "_s + QString::number(refusedAtRow) + u')'), qPrintable(failure));
    }
}

QTEST_GUILESS_MAIN(TestFirmImportStaging)
#include "tst_firm_import_staging.moc"
