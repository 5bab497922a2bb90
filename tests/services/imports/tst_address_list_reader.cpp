/*
 * Tests AddressListReader on files written to a temporary directory. readFile decodes the file as
 * UTF-8, splits it into CSV rows and keeps each row's trimmed first field when it contains @,
 * while rows returns the raw fields of every row. Undecodable bytes and a missing file must end
 * the read with an AppError whose message is checked.
 */
#include "platform/app_error.h"
#include "services/imports/address_list_reader.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestAddressListReader : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    // Writes content to a new file; the counter gives each call its own name, such as list-1.csv,
    // list-2.csv and so on.
    QString fileWith(const QByteArray &content, const QString &suffix = u".csv"_s)
    {
        const QString path = m_dir.filePath(u"list-%1%2"_s.arg(++m_files).arg(suffix));
        TestSupport::writeFile(path, content);
        return path;
    }

private slots:
    void candidatesOfFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("candidates");

        QTest::newRow("one per line, CR LF") << QByteArray("a@x.ru\r\nb@x.ru\r\n") << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
        QTest::newRow("LF line ends") << QByteArray("a@x.ru\nb@x.ru\nc@x.ru\n")
                                      << QStringList{u"a@x.ru"_s, u"b@x.ru"_s, u"c@x.ru"_s};
        QTest::newRow("LF line ends, several columns")
            << QByteArray("a@x.ru,Иван\nb@x.ru,Пётр\n") << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
        QTest::newRow("lone CR line ends") << QByteArray("a@x.ru\rb@x.ru") << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
        QTest::newRow("no final line break") << QByteArray("a@x.ru\r\nb@x.ru") << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
        // The header row is dropped only because its first field, email, has no @; empty rows are
        // dropped as well.
        QTest::newRow("header and empty rows dropped")
            << QByteArray("email,name\r\n\r\na@x.ru,Иван\r\n\r\n\r\n") << QStringList{u"a@x.ru"_s};
        QTest::newRow("quoted address") << QByteArray("\"a@x.ru\",\"Иван\"\r\n") << QStringList{u"a@x.ru"_s};
        QTest::newRow("only the first column")
            << QByteArray("a@x.ru,b@x.ru,c@x.ru\r\n") << QStringList{u"a@x.ru"_s};
        // Only the first field is looked at, so an address in the second column yields nothing.
        QTest::newRow("address in a later column only") << QByteArray("Иван,a@x.ru\r\n") << QStringList();
        QTest::newRow("comma inside quotes of the first field")
            << QByteArray("\"Иванов, Иван <a@x.ru>\",x\r\n") << QStringList{u"Иванов, Иван <a@x.ru>"_s};
        QTest::newRow("comma inside quotes of a later field")
            << QByteArray("a@x.ru,\"Москва, Россия\"\r\nb@x.ru\r\n") << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
        QTest::newRow("line breaks inside quotes stay in the field")
            << QByteArray("\"a@x.ru\r\nb@x.ru\",c\r\nd@x.ru\r\n") << QStringList{u"a@x.ru\r\nb@x.ru"_s, u"d@x.ru"_s};
        QTest::newRow("doubled quotes inside quotes")
            << QByteArray("\"say \"\"hi\"\" a@x.ru\"\r\n") << QStringList{u"say \"hi\" a@x.ru"_s};
        QTest::newRow("quote inside an unquoted field is text")
            << QByteArray("a\"b@x.ru,c\r\n") << QStringList{u"a\"b@x.ru"_s};
        QTest::newRow("text after the closing quote") << QByteArray("\"a@x\".ru,c\r\n") << QStringList{u"a@x.ru"_s};
        // With no closing quote, everything to the end of the file, commas and breaks included,
        // becomes one field.
        QTest::newRow("unterminated quote runs to the end")
            << QByteArray("\"a@x.ru,b\r\nc") << QStringList{u"a@x.ru,b\r\nc"_s};
        // Blanks and tabs are trimmed after the quotes are removed, so spaces inside quotes go
        // too.
        QTest::newRow("blanks around the field trimmed")
            << QByteArray("  a@x.ru \t,c\r\n\" b@x.ru \"\r\n") << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
        // The UTF-8 byte-order mark is dropped, including when an opening quote follows it.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "a@x.ru\r\nb@x.ru\r\n")
                                         << QStringList{u"a@x.ru"_s, u"b@x.ru"_s};
        QTest::newRow("byte-order mark before a quoted field")
            << QByteArray("\xEF\xBB\xBF\"a@x.ru\",Иван\r\n") << QStringList{u"a@x.ru"_s};
        QTest::newRow("duplicates kept") << QByteArray("a@x.ru\r\na@x.ru\r\n") << QStringList{u"a@x.ru"_s, u"a@x.ru"_s};
        // Containing @ is the only test, so a lone @ and text with a space both pass.
        QTest::newRow("no further check than @")
            << QByteArray("@\r\nне адрес@\r\n") << QStringList{u"@"_s, u"не адрес@"_s};
        QTest::newRow("non-Latin address") << QByteArray("почта@пример.рф\r\n") << QStringList{u"почта@пример.рф"_s};
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("line breaks only") << QByteArray("\r\n\r\n\n") << QStringList();
        QTest::newRow("no row with @") << QByteArray("email\r\nname\r\n") << QStringList();
    }
    void candidatesOfFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, candidates);
        QCOMPARE(AddressListReader::readFile(fileWith(content)), candidates);
    }

    void rowsAndFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("fields kept untrimmed")
            << u" a , b\r\n"_s << QList<QStringList>{{u" a "_s, u" b"_s}};
        // Empty fields come back as null QStrings, and a last row with no line break is still
        // returned.
        QTest::newRow("empty fields")
            << u",,\r\nx"_s << QList<QStringList>{{QString(), QString(), QString()}, {u"x"_s}};
        QTest::newRow("quoted fields")
            << u"\"a,b\",\"\",\"c\"\"d\"\r\ne"_s << QList<QStringList>{{u"a,b"_s, QString(), u"c\"d"_s}, {u"e"_s}};
    }
    void rowsAndFields()
    {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, rows);
        QCOMPARE(AddressListReader::rows(text), rows);
    }

    void unreadableFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("Latin-1") << QByteArray("caf\xE9@x.ru\r\n") << u"файл не в кодировке UTF-8"_s;
        QTest::newRow("Windows-1251") << QByteArray("\xEF\xEE\xF7\xF2\xE0@x.ru\r\n") << u"файл не в кодировке UTF-8"_s;
        // A trailing lead byte with no continuation byte is reported as invalid rather than
        // dropped.
        QTest::newRow("cut in the middle of a character")
            << QByteArray("a@x.ru\r\n\xD0") << u"файл не в кодировке UTF-8"_s;
    }
    void unreadableFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        try {
            AddressListReader::readFile(fileWith(content));
            // Reached only when readFile returns instead of throwing.
            QFAIL("no error");
        } catch (const AppError &failure) {
            QCOMPARE(failure.message(), error);
        }
    }

    void missingFile()
    {
        try {
            AddressListReader::readFile(m_dir.filePath(u"нет-такого.csv"_s));
            QFAIL("no error");
        } catch (const AppError &failure) {
            // The message names the file by its name alone, followed by a reason that is not
            // compared here.
            QVERIFY2(failure.message().startsWith(u"не удалось открыть файл нет-такого.csv: "_s),
                     qPrintable(failure.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAddressListReader)
#include "tst_address_list_reader.moc"
