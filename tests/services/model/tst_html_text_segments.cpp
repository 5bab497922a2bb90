/*
 * Tests `HtmlTextSegments`, which lists a fixed set of text blocks (p, li, td, h2 and the like) as
 * a browser's parse groups them. Each segment has a tag, its decoded and trimmed text, and pieces
 * that tie its runs to UTF-8 byte offsets in the source. `writeBack` takes the segments `find`
 * returned and the edited texts, and rewrites only the blocks whose text changed, leaving every
 * other byte as it was. It reports through a flag whether anything changed. Segments from a
 * different text, and text nested too deep to parse within bounds, produce no edits.
 */
#include "services/model/html_text_segments.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

class TestHtmlTextSegments : public QObject {
    Q_OBJECT

private slots:
    void findsTextBlocks_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("texts");
        // Inline markup does not start a segment; its words join the enclosing block's text.
        QTest::newRow("nested markup joins the text")
            << u"<p class=\"lead\">Hello <b>world</b></p>"_s << QStringList{u"p"_s} << QStringList{u"Hello world"_s};
        // Tags are reported in lowercase. A div is not one of the collected tags, so its text
        // yields nothing.
        QTest::newRow("capital and unlisted names")
            << u"<P>Один</P><div>Два</div><H2 CLASS=x>Три</h2>"_s << QStringList{u"p"_s, u"h2"_s}
            << QStringList{u"Один"_s, u"Три"_s};
        // Blocks holding only markup or blanks give no segment.
        QTest::newRow("markup only") << u"<a href=\"x\"><img src=\"y\"></a><li>  </li>"_s << QStringList{}
                                     << QStringList{};
        // Only the ends are trimmed; the line breaks and indentation inside the text stay.
        QTest::newRow("spans lines, trimmed") << u"<li>\n  Доставка\n  по городу </li><table><td>5</td></table>"_s
                                              << QStringList{u"li"_s, u"td"_s}
                                              << QStringList{u"Доставка\n  по городу"_s, u"5"_s};
        // "p-x" is a tag name of its own, not a p followed by an attribute.
        QTest::newRow("attribute needs a blank") << u"<pre>x</pre><p-x>y</p-x>"_s << QStringList{u"pre"_s}
                                                 << QStringList{u"x"_s};
        // References are decoded, &nbsp; becomes U+00A0, and an unknown name such as &unknown;
        // stays literal.
        QTest::newRow("character references read as characters")
            << u"<p>A &amp; B &lt;3&gt; &#8212;&nbsp;&#x41; &unknown;</p>"_s << QStringList{u"p"_s}
            << QStringList{u"A & B <3> \u2014\u00a0A &unknown;"_s};
        // Some names are read even without a semicolon, such as "&copy" and "&not". So "&notit;"
        // gives ¬ followed by "it;", while &qzx; stays as written.
        QTest::newRow("every named reference of HTML5, as a browser reads them")
            << u"<p>Шаг &rarr; итог &hearts; &frac12; &copy 2024 &NotEqualTilde; &qzx; &notin; &notit;</p>"_s << QStringList{u"p"_s}
            << QStringList{u"Шаг \u2192 итог \u2665 \u00bd \u00a9 2024 \u2242\u0338 &qzx; \u2209 \u00acit;"_s};
        // Read as a browser closes them: the list item ends the paragraph, the bold opens
        // again inside it and after it.
        QTest::newRow("unclosed elements")
            << u"<p>open <b>bold <li>item</li> <span>x"_s << QStringList{u"p"_s, u"li"_s, u"b"_s}
            << QStringList{u"open bold"_s, u"item"_s, u"x"_s};
        // With a doctype, the table closes the open paragraph, so "Вступление" is a segment of its
        // own.
        QTest::newRow("end tag left out before a table")
            << u"<!DOCTYPE html><p>Вступление<table><tr><td>Цена</td><td>100</td></tr></table><p>Итог</p>"_s
            << QStringList{u"p"_s, u"td"_s, u"td"_s, u"p"_s}
            << QStringList{u"Вступление"_s, u"Цена"_s, u"100"_s, u"Итог"_s};
        // Without a doctype the table stays inside the paragraph; its cells are still theirs.
        QTest::newRow("end tag left out before a table, quirks mode")
            << u"<p>Вступление<table><tr><td>Цена</td><td>100</td></tr></table><p>Итог</p>"_s
            << QStringList{u"p"_s, u"td"_s, u"td"_s, u"p"_s}
            << QStringList{u"Вступление"_s, u"Цена"_s, u"100"_s, u"Итог"_s};
        QTest::newRow("list items without end tags") << u"<ul><li>Пункт А<li>Пункт Б</li></ul>"_s
                                                      << QStringList{u"li"_s, u"li"_s}
                                                      << QStringList{u"Пункт А"_s, u"Пункт Б"_s};
        // Text inside a comment is never collected.
        QTest::newRow("commented-out block") << u"<!-- <p>Старое</p> --><p>Новое</p>"_s << QStringList{u"p"_s}
                                             << QStringList{u"Новое"_s};
        // "<!-->" closes the comment at once, so the paragraph is visible and the trailing "-->"
        // is loose text.
        QTest::newRow("comment a browser ends early") << u"<!--><p>Видно</p>-->"_s << QStringList{u"p"_s}
                                                      << QStringList{u"Видно"_s};
        // The contents of script, style and template elements are not collected.
        QTest::newRow("script, style and template are no words")
            << u"<p>Текст<script>var a = '<b>x</b>';</script><style>p{}</style></p><template><p>Скрыто</p></template>"_s
            << QStringList{u"p"_s} << QStringList{u"Текст"_s};
        // An unfinished tag at the end adds no text.
        QTest::newRow("no tag end at all") << u"<p>a</p><b x"_s << QStringList{u"p"_s} << QStringList{u"a"_s};
    }

    void findsTextBlocks()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, texts);
        // Segments come in document order, which is the order `writeBack` expects its texts in.
        const QList<HtmlTextSegments::Segment> segments = HtmlTextSegments::find(html);
        QStringList foundTags;
        QStringList foundTexts;
        for (const auto &segment : segments) {
            foundTags << segment.tag;
            foundTexts << segment.text;
            // Every run is the source at the place it names.
            for (const auto &piece : segment.pieces)
                QCOMPARE(html.toUtf8().mid(piece.offset, piece.source.size()), piece.source);
        }
        QCOMPARE(foundTags, tags);
        QCOMPARE(foundTexts, texts);
    }

    void describesTags_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("description");
        QTest::newRow("short") << u"<p>Hello <b>world</b></p>"_s << u"Hello world"_s;
        // Descriptions of up to 60 characters stay whole. A 61st character cuts the text to 60 and
        // appends "...". The count is in characters, not bytes.
        QTest::newRow("exactly 60") << (u"<p>"_s + QString(60, u'a') + u"</p>"_s) << QString(60, u'a');
        QTest::newRow("longer") << (u"<p>"_s + QString(61, u'б') + u"</p>"_s) << (QString(60, u'б') + u"..."_s);
        // Inner runs of blanks and line breaks collapse to one space, and the ends are trimmed.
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
        // The new words go to the first run; the markup inside the block stays, emptied.
        QTest::newRow("inner markup kept, attributes kept")
            << u"<div><p class=\"lead\">Hello <b>world</b></p></div>"_s << QStringList{u"Hi"_s}
            << u"<div><p class=\"lead\">Hi<b></b></p></div>"_s << true;
        // Only the first paragraph's text differs, so every other byte, including the table, is
        // copied unchanged.
        QTest::newRow("end tag left out before a table")
            << u"<!DOCTYPE html><p>Вступление<table><tr><td>Цена</td><td>100</td></tr></table><p>Итог</p>"_s
            << QStringList{u"Начало"_s, u"Цена"_s, u"100"_s, u"Итог"_s}
            << u"<!DOCTYPE html><p>Начало<table><tr><td>Цена</td><td>100</td></tr></table><p>Итог</p>"_s << true;
        QTest::newRow("list item without end tag")
            << u"<ul><li>Пункт А<li>Пункт Б</li></ul>"_s << QStringList{u"Пункт А"_s, u"Пункт В"_s}
            << u"<ul><li>Пункт А<li>Пункт В</li></ul>"_s << true;
        QTest::newRow("the comment stays as it was")
            << u"<!-- <p>Старое</p> --><p>Новое</p>"_s << QStringList{u"Другое"_s}
            << u"<!-- <p>Старое</p> --><p>Другое</p>"_s << true;
        // "Два & три" equals the decoded text of the heading. That block counts as unchanged and
        // keeps its &amp; and the source's capitals and CRLF.
        QTest::newRow("capitals, line ends and references around the edit stay")
            << u"<P CLASS=x>Один</P>\r\n<H2>Два &amp; три</H2>"_s << QStringList{u"Раз"_s, u"Два & три"_s}
            << u"<P CLASS=x>Раз</P>\r\n<H2>Два &amp; три</H2>"_s << true;
        // The blanks around the trimmed text stay, and only the words between them are replaced.
        QTest::newRow("blanks around the words stay")
            << u"<li>\n  Доставка\n  по городу </li>"_s << QStringList{u"Самовывоз"_s}
            << u"<li>\n  Самовывоз </li>"_s << true;
        // A byte order mark in front does not shift where the edit lands.
        QTest::newRow("a byte order mark before the text stays")
            << u"\uFEFF<p>Один</p><p>Два</p>"_s << QStringList{u"Один"_s, u"Три"_s} << u"\uFEFF<p>Один</p><p>Три</p>"_s
            << true;
        // When no text differs, the output equals the input and the flag ends false.
        QTest::newRow("unchanged") << u"<h1>A</h1><p>B</p>"_s << QStringList{u"A"_s, u"B"_s}
                                   << u"<h1>A</h1><p>B</p>"_s << false;
        // Blocks are matched by position, not by content, so only the second of the two identical
        // paragraphs changes.
        QTest::newRow("twin elements: the edited one changes")
            << u"<p>Цена</p><p>Цена</p>"_s << QStringList{u"Цена"_s, u"Скидка"_s} << u"<p>Цена</p><p>Скидка</p>"_s
            << true;
        // Edits of different lengths still land in their own blocks, and an empty text empties the
        // list item.
        QTest::newRow("several edits keep their places")
            << u"<h2>A</h2><p>Same</p><p>Same</p><li>C</li>"_s
            << QStringList{u"Longer heading"_s, u"Same"_s, u"X"_s, u""_s}
            << u"<h2>Longer heading</h2><p>Same</p><p>X</p><li></li>"_s << true;
        // Typed <, & and > are escaped when written.
        QTest::newRow("typed text is escaped") << u"<p>x</p>"_s << QStringList{u"a < b & c > d"_s}
                                               << u"<p>a &lt; b &amp; c &gt; d</p>"_s << true;
        // The whole run is rewritten, so the arrow is written as the character itself, not as its
        // reference.
        QTest::newRow("an arrow edited beside stays an arrow")
            << u"<p>Шаг &rarr; итог</p>"_s << QStringList{u"Шаг \u2192 итог!"_s} << u"<p>Шаг \u2192 итог!</p>"_s << true;
        // The old &amp; is rewritten from its decoded form and comes out escaped again, alongside
        // the new one.
        QTest::newRow("a decoded reference is written back as text")
            << u"<p>A &amp; B</p>"_s << QStringList{u"A & B & C"_s} << u"<p>A &amp; B &amp; C</p>"_s << true;
    }

    void writesBackOnlyChangedBlocks()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, newTexts);
        QFETCH(QString, expected);
        QFETCH(bool, changed);
        // The flag starts at the opposite of the expected value, so the comparison proves that
        // `writeBack` sets it either way.
        bool anyChanged = !changed;
        QCOMPARE(HtmlTextSegments::writeBack(html, HtmlTextSegments::find(html), newTexts, &anyChanged), expected);
        QCOMPARE(anyChanged, changed);
    }

    // Segments found in another text (the proposal changed meanwhile) write nothing.
    void writeBackIntoAnotherTextChangesNothing()
    {
        const QString found = u"<p>Один</p><p>Два</p>"_s;
        const QString now = u"<p>Ноль</p><p>Один</p><p>Два</p>"_s;
        bool changed = true;
        // The offsets found in `found` point at other bytes in `now`. The text comes back
        // unchanged, and the flag is cleared.
        QCOMPARE(HtmlTextSegments::writeBack(now, HtmlTextSegments::find(found), {u"Раз"_s, u"Два"_s}, &changed), now);
        QVERIFY(!changed);
    }

    // A text nested past what a browser builds, in a shape the quick depth check does not
    // foresee, offers nothing rather than holding its thread for minutes.
    void tooDeepTextOffersNothing()
    {
        // The leading paragraph is not returned either: the whole result is empty.
        QVERIFY(HtmlTextSegments::find(u"<p>x</p>"_s + u"<select><optgroup>"_s.repeated(160000)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHtmlTextSegments)
#include "tst_html_text_segments.moc"
