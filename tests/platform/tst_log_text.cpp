/*
 * Table-driven check of LogText::printable: each row gives a text and the exact escaped form
 * expected in a log line.
 */
#include "platform/log_text.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

// A server's refusal or an address from a list may hold line breaks: in a log they must show,
// not split the line.
class TestLogText : public QObject {
    Q_OBJECT

private slots:
    void escapesControlCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain text is left alone") << u"✓ Успешно отправлено на a@example.test"_s
                                                  << u"✓ Успешно отправлено на a@example.test"_s;
        QTest::newRow("CR LF in a refused address")
            << u"✗ Ошибка отправки на a@x.test\r\nBcc: b@x.test: SmtpError"_s
            << u"✗ Ошибка отправки на a@x.test\\r\\nBcc: b@x.test: SmtpError"_s;
        // The text is joined from two literals because a C++ hex escape takes every hex digit
        // after it, so \x07c would be one character; tab gets its short form, other control
        // characters become \x and two hex digits.
        QTest::newRow("tab, bell, escape") << (u"a\tb\x07"_s + u"c\x1b"_s) << u"a\\tb\\x07c\\x1b"_s;
        QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_s << u"a\\u2028b\\u2029c"_s;
        // A backslash already in the text is not doubled.
        QTest::newRow("a backslash stays one") << u"C:\\temp"_s << u"C:\\temp"_s;
    }
    void escapesControlCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(LogText::printable(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_log_text.moc"
