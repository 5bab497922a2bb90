/*
 * Reads proposal HTML by plain forward string search, without a regular-expression engine or a
 * DOM. Finder gives a one-pass, forward-only search for one text. lazyElements uses Finders to
 * pair each opening with the first closing after it. withoutHits cuts found elements out, so the
 * next pass does not see them. parse picks the title and the boxes. parseHtmlElements reads a box
 * in heading, paragraph, list and leftover passes, each over what the previous pass left.
 * buildInlineLinkSpans splits one line into plain and link runs.
 */
#include "screens/proposals/proposal_preview_parser.h"

#include "services/model/html_element_scanner.h"

#include <QStringView>

#include <optional>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The next occurrence of a text at or after a position that only grows: every character is
// looked at once per text looked for, so a reading stays one pass however the markup is
// broken (a model answer full of unclosed tags made each lazy expression rescan the rest).
class Finder {
public:
    // Keeps no copy: the haystack and needle views must outlive the Finder.
    Finder(QStringView haystack, QStringView needle) : m_haystack(haystack), m_needle(needle) {}

    // Callers must pass positions that never decrease. A cached hit at or after the position is
    // returned without searching, so a smaller position would skip earlier matches. For example,
    // with haystack "a>b>" and needle ">": from(0) is 1, from(1) is 1 from the cache, from(2) is
    // 3, and from(4) is -1. Every later call is then -1 without searching.
    qsizetype from(qsizetype position)
    {
        if (m_exhausted)
            return -1;
        if (m_found < position) {
            m_found = m_haystack.indexOf(m_needle, position);
            m_exhausted = m_found < 0;
        }
        return m_exhausted ? -1 : m_found;
    }

private:
    QStringView m_haystack;
    QStringView m_needle;
    qsizetype m_found = -1;
    bool m_exhausted = false;
};

// One element: start at its opening text, contentStart after the end of the opening tag,
// contentEnd at the closing text, and end just past it.
struct Hit {
    qsizetype start = 0;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;
    qsizetype end = 0;
    QStringView content(QStringView text) const { return text.sliced(contentStart, contentEnd - contentStart); }
};

// The first of several finders' hits; its index in which.
qsizetype earliest(QList<Finder> &finders, qsizetype position, qsizetype *which)
{
    // Ties go to the finder earlier in the list, because only a strictly smaller hit replaces
    // best. When nothing is found, which is left untouched and -1 is returned.
    qsizetype best = -1;
    for (qsizetype i = 0; i < finders.size(); ++i) {
        const qsizetype at = finders[i].from(position);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            *which = i;
        }
    }
    return best;
}

// The elements "<open…>content<close>", left to right and not overlapping, content ending
// at the first closing text: the lazy "<open[^>]*>(.*?)</close>" of a regular expression. An
// opening text taken exactly (looseOpening false) ends the tag itself. At most limit hits.
QList<Hit> lazyElements(QStringView text, const QList<QStringView> &openings, bool looseOpening,
                    const QList<QStringView> &closings, qsizetype limit = -1)
{
    // One Finder per text, all moving forward together with position, which is what keeps the
    // whole scan to a single pass.
    QList<Finder> opens;
    for (const QStringView opening : openings)
        opens.append(Finder(text, opening));
    QList<Finder> closes;
    for (const QStringView closing : closings)
        closes.append(Finder(text, closing));
    Finder tagEnd(text, u">");
    QList<Hit> hits;
    qsizetype position = 0;
    // Any closing text ends any opening: with h2 and h3, "<h2>x</h3>" is one element. Example with
    // looseOpening on "<p class=x>Hi</p>": the opening is at 0, the ">" at 10 gives contentStart
    // 11, the close is at 13, and the hit is {0, 11, 13, 17}.
    while (limit < 0 || hits.size() < limit) {
        qsizetype opening = 0;
        const qsizetype start = earliest(opens, position, &opening);
        if (start < 0)
            break;
        qsizetype contentStart = start + openings.at(opening).size();
        if (looseOpening) {
            // A loose opening such as "<h2" still carries its attributes, so the content starts
            // after the next ">". If no ">" remains, no later element can be completed either.
            const qsizetype end = tagEnd.from(contentStart);
            if (end < 0)
                break;
            contentStart = end + 1;
        }
        qsizetype closing = 0;
        const qsizetype close = earliest(closes, contentStart, &closing);
        // With no closing text after this opening there is none after any later one either.
        if (close < 0)
            break;
        const qsizetype end = close + closings.at(closing).size();
        hits.append({start, contentStart, close, end});
        // The next search starts after this element, so hits never overlap and come in increasing
        // order, as withoutHits needs.
        position = end;
    }
    return hits;
}

// Same lazy search stopped after the first element; nullopt when no complete element exists.
std::optional<Hit> firstElement(QStringView text, QStringView opening, bool looseOpening, QStringView closing)
{
    const QList<Hit> hits = lazyElements(text, {opening}, looseOpening, {closing}, 1);
    return hits.isEmpty() ? std::nullopt : std::optional<Hit>(hits.first());
}

// Copies the text between hits and drops each hit whole, tags included. The hits must be ordered,
// non-overlapping and taken from this same text. For example, "a<p>b</p>c" with one hit {1, 4, 5,
// 9} gives "ac".
QString withoutHits(QStringView text, const QList<Hit> &hits)
{
    QString result;
    result.reserve(text.size());
    qsizetype cursor = 0;
    for (const Hit &hit : hits) {
        result += text.sliced(cursor, hit.start - cursor);
        cursor = hit.end;
    }
    result += text.sliced(cursor);
    return result;
}

// Content of the first such element, or an empty string when there is none, which addBox then
// skips.
QString firstContent(const QString &html, QStringView opening, bool looseOpening, QStringView closing)
{
    const std::optional<Hit> hit = firstElement(html, opening, looseOpening, closing);
    return hit ? hit->content(html).toString() : QString();
}

// The main text is the first div with class "section". Without one it is the body's content with
// the header, footer and unsubscribe divs cut out, then trimmed. With neither a section nor a
// complete body it is empty, and no main box is made.
QString mainSection(const QString &html)
{
    if (const auto section = firstElement(html, u"<div class=\"section\">", false, u"</div>"))
        return section->content(html).toString();
    const std::optional<Hit> body = firstElement(html, u"<body", true, u"</body>");
    if (!body)
        return {};
    QString rest = body->content(html).toString();
    for (const QStringView block :
         {QStringView(u"<div class=\"header\">"), QStringView(u"<div class=\"footer\">"),
          QStringView(u"<div class=\"unsubscribe\">")})
        rest = withoutHits(rest, lazyElements(rest, {block}, false, {u"</div>"}));
    return rest.trimmed();
}

// An empty block gives no box, so a proposal without company information shows no company box.
void addBox(QList<ProposalPreviewParser::Box> &boxes, ProposalPreviewParser::Box::Kind kind, const QString &html,
            ProposalPreviewParser::OptionSet options)
{
    if (html.isEmpty())
        return;
    boxes.append({kind, ProposalPreviewParser::parseHtmlElements(html, options)});
}

// Drops tags and keeps the piece only when something other than whitespace remains. The kept text
// is not trimmed, so spaces around links survive.
void appendPlain(ProposalPreviewParser::Line &runs, const QString &piece)
{
    const QString text = ProposalPreviewParser::removeTags(piece);
    if (!text.trimmed().isEmpty())
        runs.append({text, {}});
}

} // namespace

QString ProposalPreviewParser::defaultTitle()
{
    return u"Коммерческое предложение"_s;
}

// Delegates to HtmlElementScanner::stripTags.
QString ProposalPreviewParser::removeTags(const QString &text) { return HtmlElementScanner::stripTags(text); }

ProposalPreviewParser::Content ProposalPreviewParser::parse(const QString &html, OptionSet options)
{
    Content content;
    // The title is the first h1 with its tags stripped; without a complete h1 it is the default
    // title.
    const std::optional<Hit> title = firstElement(html, u"<h1", true, u"</h1>");
    content.title = title ? removeTags(title->content(html).toString()) : defaultTitle();

    // Box order is company information, then main, then, for the proposals screen only,
    // unsubscribe and footer; the preview lays them out in this order.
    addBox(content.boxes, Box::Kind::CompanyInfo, firstContent(html, u"<div class=\"company-info\">", false, u"</div>"),
           options);
    addBox(content.boxes, Box::Kind::Main, mainSection(html), options);
    if (options == OptionSet::ProposalsScreen) {
        addBox(content.boxes, Box::Kind::Unsubscribe, firstContent(html, u"<div class=\"unsubscribe\">", false, u"</div>"),
               options);
        addBox(content.boxes, Box::Kind::Footer, firstContent(html, u"<div class=\"footer\">", false, u"</div>"),
               options);
    }
    return content;
}

QList<ProposalPreviewParser::Element> ProposalPreviewParser::parseHtmlElements(const QString &html, OptionSet options)
{
    QList<Element> elements;

    // Both heading levels are found in one pass, so h2 and h3 keep their relative order. The
    // default size is 20 px. On the proposals screen, the character after "<h" at hit.start + 2
    // tells the level, and anything but '2' gets 18 px.
    const QList<Hit> headings = lazyElements(html, {u"<h2", u"<h3"}, true, {u"</h2>", u"</h3>"});
    for (const Hit &hit : headings) {
        Element heading{Element::Kind::Heading, removeTags(hit.content(html).toString()), 20, {}};
        if (options == OptionSet::ProposalsScreen && html.at(hit.start + 2) != u'2')
            heading.fontSize = 18;
        elements.append(heading);
    }
    // Headings are cut out before the next pass, so their text is not read again as leftover.
    const QString afterHeadings = withoutHits(html, headings);

    const QList<Hit> paragraphs = lazyElements(afterHeadings, {u"<p"}, true, {u"</p>"});
    for (const Hit &hit : paragraphs) {
        Element group{Element::Kind::Paragraphs, {}, 16, {}};
        // Each line of a paragraph becomes its own Line. Blank lines are dropped, and a paragraph
        // with no text left adds no element.
        for (const QStringView line : hit.content(afterHeadings).split(u'\n')) {
            const QString trimmed = line.trimmed().toString();
            if (!trimmed.isEmpty())
                group.lines.append(buildInlineLinkSpans(trimmed));
        }
        if (!group.lines.isEmpty())
            elements.append(group);
    }
    const QString afterParagraphs = withoutHits(afterHeadings, paragraphs);

    const QList<Hit> lists = lazyElements(afterParagraphs, {u"<ul"}, true, {u"</ul>"});
    for (const Hit &hit : lists) {
        Element list{Element::Kind::List, {}, 16, {}};
        const QStringView items = hit.content(afterParagraphs);
        // Items are read only inside their list's content, and each li becomes one Line with its
        // links.
        for (const Hit &item : lazyElements(items, {u"<li"}, true, {u"</li>"}))
            list.lines.append(buildInlineLinkSpans(item.content(items).toString()));
        if (!list.lines.isEmpty())
            elements.append(list);
    }
    const QString rest = withoutHits(afterParagraphs, lists);

    // Whatever no pass claimed counts as leftover only when text remains after stripping tags;
    // markup alone adds nothing.
    const QString leftover = removeTags(rest).trimmed();
    if (leftover.isEmpty())
        return elements;
    if (options == OptionSet::GroupScreen) {
        // The group screen keeps all the rest, tags included, as one element, so its links still
        // become link runs.
        elements.append({Element::Kind::Leftover, {}, 16, {buildInlineLinkSpans(rest)}});
        return elements;
    }
    // The proposals screen splits the tag-stripped leftover at blank lines into separate elements.
    // These pieces no longer hold tags, so each becomes plain runs.
    for (const QString &piece : leftover.split(u"\n\n"_s)) {
        if (!piece.trimmed().isEmpty())
            elements.append({Element::Kind::Leftover, {}, 16, {buildInlineLinkSpans(piece)}});
    }
    return elements;
}

ProposalPreviewParser::Line ProposalPreviewParser::buildInlineLinkSpans(const QString &text)
{
    // The links "<a …href="target"…>label</a>", read as the expression
    // <a[^>]*href="([^"]*)"[^>]*>(.*?)</a> reads them: the last href of the opening tag wins.
    const QStringView view(text);
    Finder anchors(view, u"<a");
    Finder tagEnds(view, u">");
    Finder quotes(view, u"\"");
    Finder closings(view, u"</a>");
    // hrefTagEnd and hrefAt remember the last tag's end and the href found in it, so a tag is
    // searched for href only once.
    qsizetype hrefTagEnd = -1;
    qsizetype hrefAt = -1;

    Line runs;
    qsizetype cursor = 0;
    qsizetype position = 0;
    while (true) {
        const qsizetype start = anchors.from(position);
        if (start < 0)
            break;
        // The tag's end is searched from start + 2, past "<a". Without a ">" after it, no further
        // link can be read.
        const qsizetype tagEnd = tagEnds.from(start + 2);
        if (tagEnd < 0)
            break;
        // Every anchor inside one tag shares its last href; it is looked up once per tag.
        if (tagEnd != hrefTagEnd) {
            hrefTagEnd = tagEnd;
            const qsizetype found = view.sliced(start + 2, tagEnd - start - 2).lastIndexOf(u"href=\"");
            hrefAt = found < 0 ? -1 : start + 2 + found;
        }
        // A tag without href, or an "<a" after the href within the same tag, is not a link: the
        // search moves one character on and tries the next "<a". This also skips tags such as
        // "<abbr>".
        if (hrefAt < start + 2) {
            position = start + 1;
            continue;
        }
        // Worked trace for text <a href="u">L</a>: start 0, tagEnd 11, href at 3, valueStart 9,
        // valueEnd 10, openEnd 11, close 13. The result is target "u", label "L", and cursor 17.
        const qsizetype valueStart = hrefAt + 6;
        const qsizetype valueEnd = quotes.from(valueStart);
        if (valueEnd < 0)
            break;
        const qsizetype openEnd = tagEnds.from(valueEnd + 1);
        if (openEnd < 0)
            break;
        const qsizetype close = closings.from(openEnd + 1);
        if (close < 0)
            break;
        // Text before the anchor goes in as plain runs. A link with an empty target or label adds
        // nothing, and its text is dropped with it.
        appendPlain(runs, text.sliced(cursor, start - cursor));
        const QString target = text.sliced(valueStart, valueEnd - valueStart);
        const QString label = removeTags(text.sliced(openEnd + 1, close - openEnd - 1)).trimmed();
        if (!target.isEmpty() && !label.isEmpty())
            runs.append({label, target});
        // 4 is the length of "</a>"; searching resumes after the closing text.
        cursor = close + 4;
        position = cursor;
    }
    appendPlain(runs, text.mid(cursor));
    // When nothing survived, for example a lone link whose target is empty, the whole line is
    // stripped of tags and kept as plain text.
    if (runs.isEmpty())
        appendPlain(runs, text);
    return runs;
}

} // namespace quillora
