/*
 * Exercises HtmlTextSegments through three data-driven Qt Test pairs, where each *_data slot adds
 * rows that its partner reads back with QFETCH. find is checked for the tag and joined text of
 * each element it picks, and for its fullMatch appearing verbatim in the input. tagDescription is
 * checked for its length cut and blank folding. writeBack is checked for replacing only the
 * element texts that changed and for reporting whether anything changed.
 */
#include "services/html_text_segments.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestHtmlTextSegments : public QObject {
    Q_OBJECT

private slots:
    // The rows pin what find skips: a capital "<P>" and a "<div>" give no segment, and elements
    // holding only markup or blanks give none. "<p-x>" is not taken as p, because the name has to
    // end at a blank or '>'. Inner tags are dropped and leading and trailing blanks trimmed, but
    // line breaks inside the text are kept.
    void findsTextBlocks_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("nested markup joins the text")
            << u"<p class=\"lead\">Hello <b>world</b></p>"_s << QStringList{u"p"_s} << QStringList{u"Hello world"_s};
        QTest::newRow("capital and unlisted names")
            << u"<P>Один</P><div>Два</div><h2>Три</h2>"_s << QStringList{u"h2"_s} << QStringList{u"Три"_s};
        QTest::newRow("markup only") << u"<a href=\"x\"><img src=\"y\"></a><li>  </li>"_s << QStringList{}
                                     << QStringList{};
        QTest::newRow("spans lines, trimmed") << u"<li>\n  Доставка\n  по городу </li><td>5</td>"_s
                                              << QStringList{u"li"_s, u"td"_s}
                                              << QStringList{u"Доставка\n  по городу"_s, u"5"_s};
        QTest::newRow("attribute needs a blank") << u"<pre>x</pre><p-x>y</p-x>"_s << QStringList{u"pre"_s}
                                                 << QStringList{u"x"_s};
    }

    void findsTextBlocks()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, texts);
        const QList<HtmlTextSegments::Segment> segments = HtmlTextSegments::find(html);
        QStringList foundTags;
        QStringList foundTexts;
        for (const auto &segment : segments) {
            foundTags << segment.tag;
            foundTexts << segment.text;
            QVERIFY(html.contains(segment.fullMatch));
        }
        QCOMPARE(foundTags, tags);
        QCOMPARE(foundTexts, texts);
    }

    void describesTags_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("description");
        QTest::newRow("short") << u"<p>Hello <b>world</b></p>"_s << u"Hello world"_s;
        // Boundary at 60 characters: 60 come back whole, while 61 come back as the first 60 plus
        // "...". The Cyrillic row shows the cut counts QString characters.
        QTest::newRow("exactly 60") << (u"<p>"_s + QString(60, u'a') + u"</p>"_s) << QString(60, u'a');
        QTest::newRow("longer") << (u"<p>"_s + QString(61, u'б') + u"</p>"_s) << (QString(60, u'б') + u"..."_s);
        QTest::newRow("blanks collapse") << u"<li>\n\t a \n b </li>"_s << u"a b"_s;
    }

    void describesTags()
    {
        QFETCH(QString, html);
        QFETCH(QString, description);
        QCOMPARE(HtmlTextSegments::tagDescription(html), description);
    }

    void writesBackOnlyChangedBlocks_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("newTexts");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("changed");
        QTest::newRow("inner markup dropped, attributes kept")
            << u"<div><p class=\"lead\">Hello <b>world</b></p></div>"_s << QStringList{u"Hi"_s}
            << u"<div><p class=\"lead\">Hi</p></div>"_s << true;
        QTest::newRow("unchanged") << u"<h1>A</h1><p>B</p>"_s << QStringList{u"A"_s, u"B"_s}
                                   << u"<h1>A</h1><p>B</p>"_s << false;
        // Both elements have the same fullMatch, so writing "Other" for the second one replaces
        // the first "<p>Same</p>" in the text, as the expected result records.
        QTest::newRow("twin elements: the first occurrence changes")
            << u"<p>Same</p><p>Same</p>"_s << QStringList{u"Same"_s, u"Other"_s} << u"<p>Other</p><p>Same</p>"_s
            << true;
        QTest::newRow("typed text is not escaped") << u"<p>x</p>"_s << QStringList{u"a < b & c"_s}
                                                   << u"<p>a < b & c</p>"_s << true;
    }

    void writesBackOnlyChangedBlocks()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, newTexts);
        QFETCH(QString, expected);
        QFETCH(bool, changed);
        // Starts from the opposite of the expected flag, so the comparison passes only if
        // writeBack sets the flag itself.
        bool anyChanged = !changed;
        QCOMPARE(HtmlTextSegments::writeBack(html, HtmlTextSegments::find(html), newTexts, &anyChanged), expected);
        QCOMPARE(anyChanged, changed);
    }
};

QTEST_GUILESS_MAIN(TestHtmlTextSegments)
#include "tst_html_text_segments.moc"
