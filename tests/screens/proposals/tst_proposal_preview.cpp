/*
 * Tests how proposal HTML is turned into preview boxes and how the preview widget shows them and
 * opens links. The parser rows run Parser::parse with one of two option sets and compare a compact
 * text form built by describe. The widget tests build a ProposalPreview and find its frames and
 * labels by object name. init sends six URL schemes to one UrlCatcher, so every link launch is
 * recorded and never reaches the desktop. cleanup removes those handlers, so each test starts with
 * an empty opened list.
 */
#include "screens/proposals/proposal_preview.h"
#include "screens/proposals/proposal_preview_parser.h"
#include "services/model/llm_prompts.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QUrl>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;

using Parser = ProposalPreviewParser;
using Options = ProposalPreviewParser::OptionSet;

namespace {

// One line per box: "kind: element ; element", elements as H<size>:text, P:line / line,
// L:item / item and X:text, runs inside a line split by "|" and links as [label](target).
QString describeLine(const Parser::Line &line)
{
    QStringList runs;
    for (const Parser::Run &run : line)
        runs << (run.isLink() ? u"["_s + run.text + u"]("_s + run.target + u")"_s : run.text);
    return runs.join(u'|');
}

QString describe(const Parser::Content &content)
{
    QStringList out{content.title};
    for (const Parser::Box &box : content.boxes) {
        // The list is indexed by static_cast<int>(box.kind) below, so its order must follow the
        // numeric values of the box kinds; the rows use C for company-info, M for main, U for
        // unsubscribe and F for footer.
        static const QStringList kinds{u"C"_s, u"M"_s, u"U"_s, u"F"_s};
        QStringList elements;
        for (const Parser::Element &element : box.elements) {
            QStringList lines;
            for (const Parser::Line &line : element.lines)
                lines << describeLine(line);
            // A heading is written from its fontSize and heading text and ignores its lines; the
            // other three kinds join their lines with " / ".
            switch (element.kind) {
            case Parser::Element::Kind::Heading:
                elements << u"H"_s + QString::number(element.fontSize) + u":"_s + element.heading;
                break;
            case Parser::Element::Kind::Paragraphs:
                elements << u"P:"_s + lines.join(u" / "_s);
                break;
            case Parser::Element::Kind::List:
                elements << u"L:"_s + lines.join(u" / "_s);
                break;
            case Parser::Element::Kind::Leftover:
                elements << u"X:"_s + lines.join(u" / "_s);
                break;
            }
        }
        out << kinds.at(static_cast<int>(box.kind)) + u": "_s + elements.join(u" ; "_s);
    }
    // out starts with the title, so a result with no boxes is the title alone, and an empty title
    // makes the string begin with " || ".
    return out.join(u" || "_s);
}

QString section(const QString &inner)
{
    return u"<div class=\"section\">"_s + inner + u"</div>"_s;
}

} // namespace

// Receives the URLs that QDesktopServices would otherwise hand to the system. open must stay a
// slot because setUrlHandler calls it by the name "open".
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestProposalPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void parsesBlocks_data();
    void parsesBlocks();
    void launchesOnlyWebAndMailLinks_data();
    void launchesOnlyWebAndMailLinks();
    void clickOnLinkOpensItsTarget();
    void optionSetsShowTheirBoxes();
    void rebuildKeepsNothingOfTheEarlierText();
    void modelMarkupIsNeverRendered();

private:
    // Shared by all tests and cleared in init, so counts never carry over from one test to the
    // next.
    UrlCatcher m_catcher;
};

void TestProposalPreview::init()
{
    m_catcher.opened.clear();
    // The list also holds schemes the preview must refuse (file, javascript, ftp), so a link
    // launched by mistake shows up in opened instead of passing unseen.
    for (const QString &scheme : {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"javascript"_s, u"ftp"_s})
        QDesktopServices::setUrlHandler(scheme, &m_catcher, "open");
}

void TestProposalPreview::cleanup()
{
    // URL handlers stay registered until they are unset, so each test removes them before
    // m_catcher could receive a call that belongs to another test.
    for (const QString &scheme : {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"javascript"_s, u"ftp"_s})
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestProposalPreview::parsesBlocks_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("proposalsSet");
    QTest::addColumn<QString>("expected");

    // The prompt head and tail wrap one paragraph. The last two rows show that the tail adds
    // unsubscribe and footer boxes, which only the proposals set keeps.
    const QString document = LLMPrompts::proposalDocumentHead() + u"<p>Здравствуйте</p>"_s
                             + LLMPrompts::proposalDocumentTail();

    QTest::newRow("plain text typed by hand shows the title alone")
        << u"Просто текст\n\nвторой абзац"_s << true << u"Коммерческое предложение"_s;
    // Tags are removed and nothing is left, so the title is empty and the output starts with " ||
    // ".
    QTest::newRow("h1 of tags only gives an empty title")
        << u"<h1><b></b></h1>"_s + section(u"<p>a</p>"_s) << true << u" || M: P:a"_s;
    QTest::newRow("h1 tags removed, not trimmed")
        << u"<h1 class=\"t\"> Для <b>ООО</b> </h1>"_s << false << u" Для ООО "_s;
    // The nested div ends the section: "b" inside it is kept, but "c" after it is lost.
    QTest::newRow("nested div cuts the section")
        << section(u"<p>a</p><div class=\"x\"><p>b</p></div><p>c</p>"_s) << true << u"Коммерческое предложение || M: P:a ; P:b"_s;
    // Inside a box, elements are grouped by kind: headings first, then paragraphs, then lists,
    // whatever the order in the source. h3 gets size 18 here and 20 in the group set, while h2 is
    // 20 in both.
    QTest::newRow("interleaved blocks, proposals set")
        << section(u"<p>p1</p><h2>h</h2><ul><li>i</li></ul><p>p2</p><h3 id=\"x\">h3</h3>"_s) << true
        << u"Коммерческое предложение || M: H20:h ; H18:h3 ; P:p1 ; P:p2 ; L:i"_s;
    QTest::newRow("interleaved blocks, group set")
        << section(u"<p>p1</p><h2>h</h2><ul><li>i</li></ul><p>p2</p><h3 id=\"x\">h3</h3>"_s) << false
        << u"Коммерческое предложение || M: H20:h ; H20:h3 ; P:p1 ; P:p2 ; L:i"_s;
    // The heading size comes from the opening tag; the closing tag's level does not matter.
    QTest::newRow("closing level is not tied to the opening one")
        << section(u"<h3>x</h2><h2>y</h3>"_s) << true << u"Коммерческое предложение || M: H18:x ; H20:y"_s;
    QTest::newRow("ordered list ends up in the leftover")
        << section(u"<ol><li>один</li></ol>"_s) << true << u"Коммерческое предложение || M: X:один"_s;
    QTest::newRow("paragraph lines split, blank lines dropped")
        << section(u"<p>one\n\n   two  \n</p>"_s) << true << u"Коммерческое предложение || M: P:one / two"_s;
    QTest::newRow("paragraph and list without content add nothing")
        << section(u"<p> \n </p><ul>\n</ul><h2>h</h2>"_s) << true << u"Коммерческое предложение || M: H20:h"_s;
    QTest::newRow("list items keep their links")
        << section(u"<ul><li>Сайт: <a href=\"https://a.ru\">a.ru</a></li><li><b>два</b></li></ul>"_s) << true
        << u"Коммерческое предложение || M: L:Сайт: |[a.ru](https://a.ru) / два"_s;
    // An empty href or a blank label drops the whole run, and the runs around it stay separate:
    // "see " and " more ".
    QTest::newRow("link with empty href or label shows nothing")
        << section(u"<p>see <a href=\"\">x</a> more <a href=\"https://b.ru\"> </a></p>"_s) << true
        << u"Коммерческое предложение || M: P:see | more "_s;
    // When the link is the only content, its label is kept as plain text even though its href is
    // empty.
    QTest::newRow("link that is the only content shows its label")
        << section(u"<p><a href=\"\"><i>Только</i></a></p>"_s) << true << u"Коммерческое предложение || M: P:Только"_s;
    QTest::newRow("leftover link stays tappable in the group set")
        << section(u"Go <a class=\"l\" href=\"https://a.ru\" target=\"_blank\"><b>site</b></a>"_s) << false
        << u"Коммерческое предложение || M: X:Go |[site](https://a.ru)"_s;
    // In the proposals set a leftover link becomes plain text, and blank lines split the leftover
    // into separate X elements.
    QTest::newRow("leftover link is plain text in the proposals set")
        << section(u"Go <a href=\"https://a.ru\">site</a>\n\n  \n\nnext"_s) << true
        << u"Коммерческое предложение || M: X:Go site ; X:next"_s;
    QTest::newRow("company information box")
        << u"<div class=\"company-info\"><p>ООО Ромашка</p></div>"_s + section(u"<p>a</p>"_s) << false
        << u"Коммерческое предложение || C: P:ООО Ромашка || M: P:a"_s;
    // Without a section div, body text outside the header, footer and unsubscribe blocks goes to
    // the main box, and the header's h1 still supplies the title.
    QTest::newRow("body without section drops header, footer and unsubscribe")
        << u"<html><body><div class=\"header\"><h1>T</h1></div><p>b</p><div class=\"footer\"><p>f</p></div>"
           u"<div class=\"unsubscribe\">u</div></body></html>"_s
        << true << u"T || M: P:b || U: X:u || F: P:f"_s;
    QTest::newRow("built document, proposals set")
        << document << true
        << u"Коммерческое предложение || M: P:Здравствуйте || U: X:Нажмите сюда чтобы отписаться отписаться от "
           u"рассылки. || F: P:С уважением,Ваша команда ; P:Это коммерческое предложение было сгенерировано "
           u"автоматически. Если у вас есть вопросы, пожалуйста, свяжитесь с нами."_s;
    QTest::newRow("built document, group set")
        << document << false << u"Коммерческое предложение || M: P:Здравствуйте"_s;
}

void TestProposalPreview::parsesBlocks()
{
    QFETCH(QString, html);
    QFETCH(bool, proposalsSet);
    QFETCH(QString, expected);
    // true selects the proposals-screen set; false selects the group-screen set.
    const Options options = proposalsSet ? Options::ProposalsScreen : Options::GroupScreen;
    QCOMPARE(describe(Parser::parse(html, options)), expected);
}

void TestProposalPreview::launchesOnlyWebAndMailLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << u"https://example.ru/page?a=1&b=2"_s << true;
    QTest::newRow("http") << u"http://example.ru"_s << true;
    QTest::newRow("mailto") << u"mailto:sales@example.ru"_s << true;
    // The scheme check ignores case, and the URL passed on keeps the original upper-case spelling.
    QTest::newRow("upper-case scheme") << u"HTTPS://example.ru"_s << true;
    QTest::newRow("script") << u"javascript:alert(1)"_s << false;
    QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("other scheme") << u"ftp://example.ru/x"_s << false;
    // Only http, https and mailto open; a bare host, a web URL with no host and a placeholder are
    // all refused.
    QTest::newRow("no scheme") << u"www.example.ru"_s << false;
    QTest::newRow("web without host") << u"https://"_s << false;
    QTest::newRow("placeholder") << u"[[UNSUBSCRIBE_LINK]]"_s << false;
}

void TestProposalPreview::launchesOnlyWebAndMailLinks()
{
    QFETCH(QString, target);
    QFETCH(bool, opened);
    ProposalPreview::launchLink(target);
    // The count proves two things: an allowed target opens exactly once, and a refused target
    // reaches no handler at all.
    QCOMPARE(m_catcher.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_catcher.opened.first(), QUrl(target));
}

void TestProposalPreview::clickOnLinkOpensItsTarget()
{
    ProposalPreview preview(Options::GroupScreen);
    // Showing the widget and waiting for it to appear gives the label a real size, which the
    // synthetic click needs.
    preview.resize(600, 400);
    preview.setHtml(section(u"<p><a href=\"https://example.ru/a?x=1&y=&quot;2&quot;\">Перейти на сайт компании</a></p>"_s));
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    auto *line = preview.findChild<QLabel *>(u"previewLine"_s);
    QVERIFY(line);
    // The line holds nothing but the link, so a point 10 pixels from the left edge at mid-height
    // lands on the link text.
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(10, line->height() / 2));
    QCOMPARE(m_catcher.opened.size(), 1);
    // The href is passed on as written in the document, entities included.
    QCOMPARE(m_catcher.opened.first(), QUrl(u"https://example.ru/a?x=1&y=&quot;2&quot;"_s));
}

void TestProposalPreview::optionSetsShowTheirBoxes()
{
    const QString html = u"<h1>Заголовок</h1><div class=\"company-info\"><p>c</p></div>"_s + section(u"<h3>h</h3>"_s)
                         + u"<div class=\"unsubscribe\">u</div><div class=\"footer\"><p>f</p></div>"_s;
    const auto boxNames = [](ProposalPreview &preview) {
        QStringList names;
        // Only direct children of preview.widget() are collected, so the list gives the boxes in
        // their real order, with the title box first.
        for (QFrame *frame : preview.widget()->findChildren<QFrame *>(Qt::FindDirectChildrenOnly))
            names << frame->objectName();
        return names;
    };
    ProposalPreview group(Options::GroupScreen);
    group.setHtml(html);
    QCOMPARE(group.titleText(), u"Заголовок"_s);
    // The group set leaves out the unsubscribe and footer boxes, even though the HTML contains
    // both.
    QCOMPARE(boxNames(group),
             (QStringList{u"previewTitleBox"_s, u"previewCompanyInfoBox"_s, u"previewMainBox"_s}));
    QVERIFY(!group.findChild<QLabel *>(u"previewTitle"_s)->graphicsEffect());

    ProposalPreview proposals(Options::ProposalsScreen);
    proposals.setHtml(html);
    QCOMPARE(boxNames(proposals), (QStringList{u"previewTitleBox"_s, u"previewCompanyInfoBox"_s, u"previewMainBox"_s,
                                               u"previewUnsubscribeBox"_s, u"previewFooterBox"_s}));
    QVERIFY(proposals.findChild<QLabel *>(u"previewTitle"_s)->graphicsEffect());
    // The heading sizes match the parser rows: 18px for h3 in the proposals set and 20px in the
    // group set.
    QVERIFY(proposals.findChild<QLabel *>(u"previewHeading"_s)->styleSheet().contains(u"font-size: 18px"_s));
    QVERIFY(group.findChild<QLabel *>(u"previewHeading"_s)->styleSheet().contains(u"font-size: 20px"_s));
    // The input had markup, so the preview shows parsed boxes rather than raw text.
    QVERIFY(!proposals.showsRawText());
}

void TestProposalPreview::rebuildKeepsNothingOfTheEarlierText()
{
    ProposalPreview preview(Options::ProposalsScreen);
    preview.setHtml(section(u"<p>первый</p>"_s));
    QVERIFY(preview.findChild<QLabel *>(u"previewLine"_s));
    preview.setHtml(u"текст без разметки"_s);
    // Old labels are removed with deferred deletion, so posted delete events are handled here
    // first; without this, the earlier previewLine would still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(preview.findChildren<QLabel *>(u"previewLine"_s).size(), 0);
    // Text with no markup falls back to the default title, as in the first parser row.
    QCOMPARE(preview.titleText(), u"Коммерческое предложение"_s);
}

void TestProposalPreview::modelMarkupIsNeverRendered()
{
    // Markup inside the pieces is shown as text: nothing of it becomes an image, a link or
    // a style of the label.
    ProposalPreview preview(Options::ProposalsScreen);
    // The paragraph holds an image tag and escaped angle brackets, and the list item holds a
    // script link with an event attribute.
    preview.setHtml(section(u"<p>1 &lt; 2 <img src=\"http://tracker.example/x.png\"> a&lt;b&gt;</p>"
                            u"<ul><li><a href=\"javascript:alert(1)\" onclick=\"x()\">жми</a></li></ul>"_s));
    auto *line = preview.findChild<QLabel *>(u"previewLine"_s);
    QVERIFY(line);
    QVERIFY(!line->text().contains(u"<img"_s));
    // The label text holds "&amp;lt;", so the source entity is shown literally instead of being
    // read as markup.
    QVERIFY(line->text().contains(u"&amp;lt;"_s));
    auto *item = preview.findChild<QLabel *>(u"previewItem"_s);
    QVERIFY(item);
    QVERIFY(!item->text().contains(u"onclick"_s));
    // The label does not open links by itself, so every activation must go through the preview's
    // own scheme check.
    QVERIFY(!item->openExternalLinks());
    // The signal is emitted directly with a script target, and the empty catcher shows that
    // nothing opens it.
    Q_EMIT item->linkActivated(u"javascript:alert(1)"_s);
    QCOMPARE(m_catcher.opened.size(), 0);
}

// QTEST_MAIN creates the application the widget tests need. The moc include supplies meta-object
// code for the Q_OBJECT classes defined in this file.
QTEST_MAIN(TestProposalPreview)
#include "tst_proposal_preview.moc"
