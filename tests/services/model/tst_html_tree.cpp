#include "services/model/html_tree.h"
#include "test_support.h"

#include <QtTest>

#include <thread>
#include <vector>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestHtmlTree : public QObject {
    Q_OBJECT

private slots:
    // Shapes the parser takes in time in the square of their length (its stack of open
    // elements grows with every tag and is walked for each): the parse stops at its budget
    // of the thread's processor time, frees what it held and leaves an empty document.
    void abandonsAParsePastItsBudget_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<std::chrono::milliseconds>("budget");
        QTest::newRow("optgroups after selects") << u"<select><optgroup>"_s.repeated(40000) << 20ms;
        QTest::newRow("unclosed spans, paragraph ends")
            << u"<span>"_s.repeated(20000) + u"</p>"_s.repeated(40000) << 20ms;
        // Every character of a run walks the stack of open elements to find the formatting
        // element on its top; once a first run has sized the parser's buffer, the second run
        // takes no block from the allocator at all, for seconds.
        QTest::newRow("a run, unclosed blocks, a bold run")
            << QString(1000000, u'y') + u"<div>"_s.repeated(4000) + u"<b>"_s + QString(1000000, u'x') << 300ms;
    }
    void abandonsAParsePastItsBudget()
    {
        QFETCH(QString, html);
        QFETCH(std::chrono::milliseconds, budget);
        const auto before = TestSupport::threadCpuTime();
        const HtmlTree tree(html, budget);
        const auto spent = TestSupport::threadCpuTime() - before;
        QVERIFY(!tree.isComplete());
        // The budget and the text's conversion, with room for the clock's granularity.
        QVERIFY2(spent < budget + 200ms, qPrintable(QString::number(double(spent.count()) / 1e6) + u" ms"_s));
        const GumboNode *body = tree.childOfRoot(GUMBO_TAG_BODY);
        QVERIFY(body);
        QVERIFY(HtmlTree::children(body).isEmpty());
    }

    // Each thread's parse is held to its own thread's time: two given-up parses and a small
    // one at once, each ends as its own text and budget say.
    void parsesOnTwoThreadsKeepTheirOwnBudgets()
    {
        const QString deep = QString(1000000, u'y') + u"<div>"_s.repeated(4000) + u"<b>"_s + QString(1000000, u'x');
        const auto budget = 300ms;
        std::chrono::nanoseconds spent[2]{};
        bool complete[2]{true, true};
        bool smallComplete = true;
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < 2; ++i) {
                threads.emplace_back([&, i] {
                    const auto before = TestSupport::threadCpuTime();
                    const HtmlTree tree(deep, budget);
                    spent[i] = TestSupport::threadCpuTime() - before;
                    complete[i] = tree.isComplete();
                });
            }
            threads.emplace_back([&] {
                for (int i = 0; i < 200; ++i)
                    smallComplete = smallComplete && HtmlTree(u"<p>a <b>b</b></p>"_s).isComplete();
            });
        }
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!complete[i]);
            QVERIFY2(spent[i] < budget + 200ms, qPrintable(QString::number(double(spent[i].count()) / 1e6) + u" ms"_s));
        }
        QVERIFY(smallComplete);
    }

    // The default budget leaves room for any text nested no deeper than a browser builds,
    // at the slowest the parser reads such text.
    void completesTextsWithinTheDefaultBudget_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("a long proposal")
            << u"<div class=\"section\"><h2>Заголовок</h2><p>Текст &amp; ещё <b>жирный</b>.</p><table><tr><td>Цена</td>"
               u"<td>100</td></tr></table><ul><li>Один<li>Два</ul></div>\n"_s.repeated(8000);
        QTest::newRow("500 open spans, paragraph ends")
            << u"<span>"_s.repeated(500) + u"</p>"_s.repeated(100000);
        QTest::newRow("500 open formatting elements, text") << u"<b>"_s.repeated(500) + u"слово "_s.repeated(100000);
    }
    void completesTextsWithinTheDefaultBudget()
    {
        QFETCH(QString, html);
        const HtmlTree tree(html);
        QVERIFY(tree.isComplete());
    }
};

QTEST_GUILESS_MAIN(TestHtmlTree)
#include "tst_html_tree.moc"
