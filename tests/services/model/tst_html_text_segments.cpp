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
        QTest::newRow("character references read as characters")
            << u"<p>A &amp; B &lt;3&gt; &#8212;&nbsp;&#x41; &unknown;</p>"_s << QStringList{u"p"_s}
            << QStringList{u"A & B <3> \u2014\u00a0A &unknown;"_s};
        QTest::newRow("every named reference of HTML5, as a browser reads them")
            << u"<p>Шаг &rarr; итог &hearts; &frac12; &copy 2024 &NotEqualTilde; &qzx; &notin; &notit;</p>"_s << QStringList{u"p"_s}
            << QStringList{u"Шаг \u2192 итог \u2665 \u00bd \u00a9 2024 \u2242\u0338 &qzx; \u2209 \u00acit;"_s};
        QTest::newRow("unclosed elements are passed over")
            << u"<p>open <b>bold <li>item</li> <span>x"_s << QStringList{u"li"_s} << QStringList{u"item"_s};
        QTest::newRow("no tag end at all") << u"<p>a</p><b x"_s << QStringList{u"p"_s} << QStringList{u"a"_s};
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
        QTest::newRow("twin elements: the edited one changes")
            << u"<p>Цена</p><p>Цена</p>"_s << QStringList{u"Цена"_s, u"Скидка"_s} << u"<p>Цена</p><p>Скидка</p>"_s
            << true;
        QTest::newRow("several edits keep their places")
            << u"<h2>A</h2><p>Same</p><p>Same</p><li>C</li>"_s
            << QStringList{u"Longer heading"_s, u"Same"_s, u"X"_s, u""_s}
            << u"<h2>Longer heading</h2><p>Same</p><p>X</p><li></li>"_s << true;
        QTest::newRow("typed text is escaped") << u"<p>x</p>"_s << QStringList{u"a < b & c > d"_s}
                                               << u"<p>a &lt; b &amp; c &gt; d</p>"_s << true;
        QTest::newRow("an arrow edited beside stays an arrow")
            << u"<p>Шаг &rarr; итог</p>"_s << QStringList{u"Шаг \u2192 итог!"_s} << u"<p>Шаг \u2192 итог!</p>"_s << true;
        QTest::newRow("a decoded reference is written back as text")
            << u"<p>A &amp; B</p>"_s << QStringList{u"A & B & C"_s} << u"<p>A &amp; B &amp; C</p>"_s << true;
    }

    void writesBackOnlyChangedBlocks()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, newTexts);
        QFETCH(QString, expected);
        QFETCH(bool, changed);
        bool anyChanged = !changed;
        QCOMPARE(HtmlTextSegments::writeBack(html, HtmlTextSegments::find(html), newTexts, &anyChanged), expected);
        QCOMPARE(anyChanged, changed);
    }
};

QTEST_GUILESS_MAIN(TestHtmlTextSegments)
#include "tst_html_text_segments.moc"
