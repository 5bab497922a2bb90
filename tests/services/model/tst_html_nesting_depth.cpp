#include "services/model/html_nesting_depth.h"
#include "services/model/html_tree.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// The depth of the deepest element of the tree the parser builds, counted from the head and
// body (their children are at depth 1).
// The depth the parser builds, or -1 when it did not finish. The parse's own time bound is
// not what is checked here: a slow allocator (a sanitizer's) must not turn a tree into none.
int treeDepth(const QString &html)
{
    const HtmlTree tree(html, std::chrono::minutes(1));
    if (!tree.isComplete())
        return -1;
    int deepest = 0;
    QList<std::pair<const GumboNode *, int>> pending;
    for (const GumboNode *child : HtmlTree::children(tree.htmlElement()))
        pending.append({child, 0});
    while (!pending.isEmpty()) {
        const auto [node, depth] = pending.takeLast();
        deepest = std::max(deepest, depth);
        for (const GumboNode *child : HtmlTree::children(node)) {
            if (HtmlTree::isElement(child))
                pending.append({child, depth + 1});
        }
    }
    return deepest;
}

// The least bound the text does not exceed (the check is monotone in its bound).
int estimatedDepth(const QString &html)
{
    int low = 0;
    int high = 1 << 20;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (HtmlNestingDepth::exceeds(html, middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

QString numbered(const QString &unit, int count)
{
    QString html;
    for (int i = 0; i < count; ++i)
        html += unit.arg(i);
    return html;
}

} // namespace

class TestHtmlNestingDepth : public QObject {
    Q_OBJECT

private slots:
    // The depth found against the tree the parser builds. It may never be shallower (a deep
    // text would pass as shallow and cost the parser the square of its length); where "exact"
    // it must be the same, so that a long but flat text is not taken for a deep one.
    void followsTheParsersTree_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("exact");
        QTest::newRow("nested blocks") << u"<div>"_s.repeated(600) + u"текст"_s << true;
        QTest::newRow("closed nests") << QString(u"<div>"_s.repeated(300) + u"а"_s + u"</div>"_s.repeated(300)).repeated(3)
                                      << true;
        QTest::newRow("unclosed paragraphs are closed by the next") << u"<p>абзац "_s.repeated(2000) << true;
        QTest::newRow("blocks close a paragraph") << u"<p>абзац <div>блок</div>"_s.repeated(500) << true;
        QTest::newRow("unclosed list items") << u"<ul>"_s + u"<li>пункт "_s.repeated(2000) << true;
        QTest::newRow("unclosed nested lists") << u"<ul><li>пункт "_s.repeated(300) << true;
        QTest::newRow("a list closes its items") << u"<ol><li>а<li>б</ol>"_s.repeated(500) << true;
        QTest::newRow("definition terms and details") << u"<dl>"_s + u"<dt>т<dd>д"_s.repeated(500) << true;
        QTest::newRow("headings close each other") << u"<h2>а<h3>б"_s.repeated(500) << true;
        QTest::newRow("unclosed cells imply one row") << u"<table>"_s + u"<td>ячейка"_s.repeated(2000) << true;
        QTest::newRow("unclosed rows") << u"<table>"_s + u"<tr><td>а<td>б"_s.repeated(1000) << true;
        QTest::newRow("unclosed tables nested in cells") << u"<table><tr><td>ячейка"_s.repeated(200) << true;
        QTest::newRow("cells outside a table are dropped") << u"<div><td>а</div>"_s.repeated(1000) << true;
        QTest::newRow("stray end tags close nothing") << u"<div></span></p></li>"_s.repeated(600) << true;
        QTest::newRow("an end tag closes what lies above it") << u"<div><span><i>а</div>"_s.repeated(1000) << false;
        QTest::newRow("formatting opened again after each block")
            << numbered(u"<div><b class=\"k%1\">слово</div>"_s, 300) << true;
        QTest::newRow("three alike formatting elements are the most opened again")
            << u"<div><b>слово</div>"_s.repeated(1000) << true;
        QTest::newRow("formatting misnested around blocks") << u"<b><div>а</b>"_s.repeated(300) << true;
        QTest::newRow("a link closes the open link") << u"<a href=\"x\">а"_s.repeated(1000) << true;
        QTest::newRow("tags inside a script, comment or textarea are text")
            << u"<script>"_s + u"<div>"_s.repeated(1000) + u"</script><!-- "_s + u"<div>"_s.repeated(1000)
                   + u" --><textarea>"_s + u"<div>"_s.repeated(1000) + u"</textarea>"_s
            << true;
        QTest::newRow("quoted attribute values hide tags") << u"<p title=\"<div><div>\">а</p>"_s.repeated(500)
                                                           << true;
        QTest::newRow("unclosed section blocks of a truncated answer")
            << u"<div class=\"section\"><h2>Наши предложения</h2>"_s
                   + u"<div class=\"section\"><p>Текст без конца "_s.repeated(1000)
            << true;
        QTest::newRow("unclosed options") << u"<select>"_s + u"<option>а<optgroup><option>б"_s.repeated(500) << true;
        QTest::newRow("formatting inside cells stays in its cell")
            << u"<table>"_s + numbered(u"<tr><td><b class=\"k%1\">а<td><i>б"_s, 500) << true;
        QTest::newRow("blocks put before a table") << u"<table>"_s + u"<div>а"_s.repeated(300) << false;
        QTest::newRow("a whole document") << u"<!DOCTYPE html><html><head><title>КП</title><meta charset=\"utf-8\">"
                                             u"<style>p{}</style></head><body><div><p>а</div></body></html>"_s.repeated(50)
                                          << true;
        QTest::newRow("void elements open nothing") << u"<div>"_s.repeated(300) + u"<br><img src=\"a\"><hr>"_s.repeated(300)
                                                    << true;
        // Rarer markup, where only "never shallower" is asked.
        QTest::newRow("tags inside math open as written") << u"<math><tbody></em><g></font>"_s.repeated(100) << false;
        QTest::newRow("an end tag meeting math text is the page's") << u"<b></mi><math><mi></b><b></mi><b>"_s.repeated(50)
                                                                 << false;
        QTest::newRow("a form's end leaves what it holds open") << u"<form><div><p></form>"_s.repeated(200) << false;
        QTest::newRow("a select inside a select closes it")
            << u"</select><select><select></select><option>текст<b></select><b><b>"_s.repeated(50) << false;
        QTest::newRow("a column implies its group") << u"<table><col>текст"_s << true;
        QTest::newRow("rows and cells right inside a template") << u"<template><tr><td>а"_s.repeated(150) << false;
        QTest::newRow("cells inside a block inside a template are dropped")
            << u"<table><template><div><div><td><table>"_s.repeated(50) << false;
        QTest::newRow("without a doctype a table stays inside the paragraph") << u"<p><table><tr><td>а"_s.repeated(100)
                                                                           << false;
        QTest::newRow("nobr closes the open nobr and reopens what it held")
            << u"<nobr><font><font><nobr><h2><g><g><button><br><h2><tbody>"_s.repeated(30) << false;
        // Each select closes the one before, and the optgroup after it opens in the body,
        // where an optgroup does not close the one before it.
        QTest::newRow("optgroups after selects nest") << u"<select><optgroup>"_s.repeated(300) << false;
        QTest::newRow("optgroups inside one select close each other")
            << u"<select>"_s + u"<optgroup label=\"г\"><option>а"_s.repeated(600) + u"</select>"_s << true;
        QTest::newRow("pictures in svg close themselves")
            << u"<svg>"_s + u"<circle r=\"1\"/><path d=\"M0\"/>"_s.repeated(500) + u"</svg>"_s << true;
    }
    void followsTheParsersTree()
    {
        QFETCH(QString, html);
        QFETCH(bool, exact);
        const int built = treeDepth(html);
        QVERIFY(built >= 0);
        const int found = estimatedDepth(html);
        QVERIFY2(found >= built, qPrintable(u"found %1, the parser built %2"_s.arg(found).arg(built)));
        if (exact)
            QCOMPARE(found, built);
    }
};

QTEST_GUILESS_MAIN(TestHtmlNestingDepth)
#include "tst_html_nesting_depth.moc"
