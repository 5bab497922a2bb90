/*
 * Tests `BrowserPreview::document`, which makes the copy of a message shown in a browser. It
 * inserts a Content-Security-Policy meta element, placed after a leading doctype or else at the
 * very start, and drops every meta refresh. Some checks compare exact strings. Others parse the
 * result with `HtmlTree`, as a browser would, to confirm that the policy is the head's first
 * element and comes before any script. Text nested too deep to parse is handled separately: its
 * refresh attribute is renamed instead of the element being removed. The time spent on that is
 * measured against `HtmlTree::budgetFor` in thread CPU time.
 */
#include "services/model/browser_preview.h"
#include "services/model/html_tree.h"
#include "test_support.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// Blocks every kind of resource by default, so no script or frame loads. It allows only images
// from data, https and http sources, and inline styles. Every expected output contains it exactly
// once, at the front or right after the doctype.
const QString kMeta = u"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      u"img-src data: https: http:; style-src 'unsafe-inline'\">"_s;

} // namespace

class TestBrowserPreview : public QObject {
    Q_OBJECT

private slots:
    void policyOpensTheHead_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // A doctype that opens the text keeps its place, and the policy goes straight after it. A
        // browser honours the doctype only when it comes first.
        QTest::newRow("document") << u"<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<title>T</title></head><body></body></html>"_s
                                  << u"<!DOCTYPE html>"_s + kMeta
                                         + u"\n<html lang=\"ru\">\n<head>\n<title>T</title></head><body></body></html>"_s;
        // There is no doctype here, so the policy goes at the very start, ahead of the comment. It
        // is not placed inside HEAD, however that tag is spelled or whatever attributes it has.
        QTest::newRow("head with attributes, any case") << u"<!-- x --><HTML><HEAD profile=\"p\"><script>1</script>"_s
                                                        << kMeta + u"<!-- x --><HTML><HEAD profile=\"p\"><script>1</script>"_s;
        // Ordinary blanks before the doctype still count as the start, and they stay where they
        // are.
        QTest::newRow("blanks before the doctype") << u"\n \t<!doctype html><p>x</p>"_s
                                                   << u"\n \t<!doctype html>"_s + kMeta + u"<p>x</p>"_s;
        // U+00A0 is not an HTML blank, so the doctype is not at the start and the policy goes
        // first.
        QTest::newRow("no blank before the doctype") << u"\u00A0<!doctype html><p>x</p>"_s
                                                     << kMeta + u"\u00A0<!doctype html><p>x</p>"_s;
        // The script comes before the head. Putting the policy inside the head would leave the
        // script ahead of it, so it goes at the start.
        QTest::newRow("a script above the head") << u"<html><script>alert(1)</script><head></head></html>"_s
                                                 << kMeta + u"<html><script>alert(1)</script><head></head></html>"_s;
        // A header element is not a head. The doctype still opens the text, so the policy follows
        // it.
        QTest::newRow("header is no head") << u"<!doctype html><header><p>x</p></header>"_s
                                           << u"<!doctype html>"_s + kMeta + u"<header><p>x</p></header>"_s;
        QTest::newRow("fragment") << u"<p>Текст</p><script>alert(1)</script>"_s
                                  << kMeta + u"<p>Текст</p><script>alert(1)</script>"_s;
        // An empty input yields the policy alone.
        QTest::newRow("empty") << QString() << kMeta;
    }

    void policyOpensTheHead()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(BrowserPreview::document(html), expected);
    }

    // Read as the browser reads the copy, the policy is the head's first element and stands
    // before every script, however comments before the head are opened and closed.
    void policyPrecedesEveryScript_data()
    {
        QTest::addColumn<QString>("html");
        // A browser ends the comment at "<!-->" itself, so the script after it is real markup and
        // must still come after the policy.
        QTest::newRow("empty comment") << u"<!--><script>alert(1)</script>--><html><head></head></html>"_s;
        QTest::newRow("comment of one dash") << u"<!---><script>alert(1)</script>--><head></head>"_s;
        // "--!>" also closes a comment for a browser.
        QTest::newRow("comment closed by --!>") << u"<!-- a --!><script>alert(1)</script>--><head></head>"_s;
        QTest::newRow("doctype, then comments") << u"<!DOCTYPE html><!--><script>alert(1)</script>--><head>"_s;
        QTest::newRow("script in a template's head")
            << u"<!DOCTYPE html>\n<html><head><script>alert(1)</script><title>T</title></head><body></body></html>"_s;
    }
    void policyPrecedesEveryScript()
    {
        QFETCH(QString, html);
        // Reparses the copy the way a browser would, so the result is judged as a tree, not as
        // text.
        const HtmlTree tree(BrowserPreview::document(html));
        const GumboNode *head = tree.childOfRoot(GUMBO_TAG_HEAD);
        QVERIFY(head);
        const QList<const GumboNode *> inHead = HtmlTree::children(head);
        QVERIFY(!inHead.isEmpty());
        const GumboNode *first = inHead.first();
        // The head's first child must be the policy element itself.
        QVERIFY(HtmlTree::isElement(first) && first->v.element.tag == GUMBO_TAG_META);
        const GumboAttribute *equiv = gumbo_get_attribute(&first->v.element.attributes, "http-equiv");
        QVERIFY(equiv && QByteArray(equiv->value) == "Content-Security-Policy");
        // Nothing before the head but the blanks and comments of the document itself.
        for (const GumboNode *node : HtmlTree::children(tree.document())) {
            if (node == tree.htmlElement())
                break;
            QVERIFY(!HtmlTree::isElement(node));
        }
        // The head must be the html element's first child, so no element is placed ahead of it.
        QCOMPARE(HtmlTree::children(tree.htmlElement()).first(), head);
    }

    // A meta refresh would send the browser on to any address: every one a browser would
    // obey goes from the copy, whatever its spelling; nothing else is touched.
    void refreshIsDropped_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // Other head content, such as the title, stays as written.
        QTest::newRow("in the head")
            << u"<html><head><meta http-equiv=\"refresh\" content=\"0; url=https://evil.example/\"><title>T</title></head></html>"_s
            << kMeta + u"<html><head><title>T</title></head></html>"_s;
        QTest::newRow("capitals, no quotes, in the body")
            << u"<p>Текст</p><META HTTP-EQUIV=Refresh CONTENT=\"1;URL=https://evil.example/\"><p>Ещё</p>"_s
            << kMeta + u"<p>Текст</p><p>Ещё</p>"_s;
        // The attribute value is read after character references are decoded, so this spelling is
        // dropped too.
        QTest::newRow("value written with a reference")
            << u"<p>x</p><meta http-equiv=\"&#114;efresh\" content=\"0;url=https://evil.example/\">"_s
            << kMeta + u"<p>x</p>"_s;
        QTest::newRow("other meta kept") << u"<p>x</p><meta http-equiv=\"content-type\" content=\"text/html\">"_s
                                         << kMeta + u"<p>x</p><meta http-equiv=\"content-type\" content=\"text/html\">"_s;
        // The first < is plain text, and the second opens a real meta, which is dropped. The stray
        // < is written back as &lt;, so the words after it cannot join it into a new refresh tag.
        QTest::newRow("a lone < before it does not open the text after it")
            << u"<p>x<<meta http-equiv=refresh content=1>meta http-equiv=refresh content=\"0;url=https://evil.example/\"></p>"_s
            << kMeta + u"<p>x&lt;meta http-equiv=refresh content=\"0;url=https://evil.example/\"></p>"_s;
        // Both metas are dropped, and the lone < again comes out as &lt;, not as the start of a
        // tag.
        QTest::newRow("a lone < before two of them")
            << u"<<meta http-equiv=refresh><meta http-equiv=refresh>meta http-equiv=refresh content=0>"_s
            << kMeta + u"&lt;meta http-equiv=refresh content=0>"_s;
        // A byte order mark at the start stays in place after the policy.
        QTest::newRow("a byte order mark before the text stays")
            << u"\uFEFF<p>x</p><meta http-equiv=refresh content=0>"_s << kMeta + u"\uFEFF<p>x</p>"_s;
        // Escaped text that only reads like a refresh is not an element, so it is kept.
        QTest::newRow("the word as text is kept")
            << u"<p>&lt;meta http-equiv=refresh&gt; refresh</p>"_s << kMeta + u"<p>&lt;meta http-equiv=refresh&gt; refresh</p>"_s;
    }
    void refreshIsDropped()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        // The copy is compared as an exact string, so everything that is not dropped keeps its
        // original spelling.
        QCOMPARE(BrowserPreview::document(html), expected);
    }

    // Nested deeper than a browser nests, the text is not parsed (that would cost the square
    // of its length on the window's thread); still no refresh may survive, in any spelling.
    void refreshIsDroppedFromTooDeepText_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refresh") << u"<meta http-equiv=\"refresh\" content=\"0; url=https://evil.example/\">"_s
                                 << u"<meta data-http-equiv=\"refresh\" content=\"0; url=https://evil.example/\">"_s;
        QTest::newRow("capitals, no quotes") << u"<META HTTP-EQUIV=Refresh CONTENT=0>"_s
                                             << u"<META data-http-equiv=Refresh CONTENT=0>"_s;
        QTest::newRow("value written with a reference") << u"<meta http-equiv=\"&#114;efresh\" content=0>"_s
                                                        << u"<meta data-http-equiv=\"&#114;efresh\" content=0>"_s;
        // A meta that is not a refresh passes through unchanged, including its charset.
        QTest::newRow("character set kept") << u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"_s
                                            << u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"_s;
    }
    // Shapes the parser would take minutes over, the first a few megabytes of selects and
    // optgroups: the copy is made within what the text's length allows, counted in the
    // thread's processor time, and still without a refresh.
    void deepShapesAreCopiedWithinABound_data()
    {
        QTest::addColumn<QString>("deep");
        QTest::newRow("optgroups after selects") << u"<select><optgroup>"_s.repeated(160000);
        QTest::newRow("unclosed spans, paragraph ends") << u"<span>"_s.repeated(20000) + u"</p>"_s.repeated(40000);
        QTest::newRow("tables nested in cells") << u"<table><tr><td>"_s.repeated(30000);
    }
    void deepShapesAreCopiedWithinABound()
    {
        QFETCH(QString, deep);
        const QString html = u"<meta http-equiv=\"refresh\" content=\"0; url=https://evil.example/\">"_s + deep;
        // Thread CPU time is measured, not wall time, so other load on the machine does not count.
        const auto before = TestSupport::threadCpuTime();
        const QString copy = BrowserPreview::document(html);
        const auto spent = TestSupport::threadCpuTime() - before;
        // Even when the parse is cut short, the copy still begins with the policy.
        QVERIFY(copy.startsWith(kMeta));
        QVERIFY(!copy.contains(u"<meta http-equiv=\"refresh\""_s));
        // The bound grows with the input's UTF-8 size; one extra second absorbs timer and setup
        // noise.
        QVERIFY2(spent < HtmlTree::budgetFor(html.toUtf8().size()) + std::chrono::seconds(1),
                 qPrintable(QString::number(double(spent.count()) / 1e9) + u" s"_s));
    }

    void refreshIsDroppedFromTooDeepText()
    {
        QFETCH(QString, meta);
        QFETCH(QString, expected);
        // 2000 nested divs put the meta below the depth that is parsed; the 100 divs further down
        // stay within it.
        const QString deep = u"<div>"_s.repeated(2000) + u"<p>Текст</p>"_s;
        // Apart from the leading policy and the renamed attribute, the deep text passes through
        // unchanged.
        QCOMPARE(BrowserPreview::document(deep + meta), kMeta + deep + expected);
        // Below the depth the same text goes through the parser, which drops the refresh.
        const QString shallow = u"<div>"_s.repeated(100) + u"<p>Текст</p>"_s;
        // Searching for "efresh" also catches the spelling that begins with a character reference.
        QVERIFY(!BrowserPreview::document(shallow + meta).contains(u"efresh"_s, Qt::CaseInsensitive));
    }
};

QTEST_GUILESS_MAIN(TestBrowserPreview)
#include "tst_browser_preview.moc"
