#include "services/model/html_text_segments.h"

#include "services/model/html_element_scanner.h"
#include "services/model/html_tree.h"

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The elements whose words the editor offers; an element is one of these only when its name
// is followed by a blank or the tag's end ("<br>" is no "<b>", "<pre>" no "<p>").
constexpr std::array<QStringView, 25> kEditableTags{
    u"h1",    u"h2",   u"h3",   u"h4",         u"h5",      u"h6",         u"p",       u"li",     u"strong",
    u"b",     u"em",   u"i",    u"span",       u"a",       u"td",         u"th",      u"label",  u"small",
    u"blockquote",     u"pre",  u"code",       u"figcaption",             u"summary", u"legend", u"title",
};

// The index of the editable element whose name starts at nameStart, or -1.
qsizetype editableTagAt(const QString &html, qsizetype nameStart)
{
    for (qsizetype index = 0; index < qsizetype(kEditableTags.size()); ++index) {
        const QStringView name = kEditableTags[size_t(index)];
        const qsizetype after = nameStart + name.size();
        if (after < html.size() && QStringView(html).sliced(nameStart, name.size()) == name
            && (html.at(after) == u'>' || html.at(after).isSpace()))
            return index;
    }
    return -1;
}

// Looks up the next occurrence of a text at or after a position that only ever grows, so
// that every character is scanned at most once per text looked for.
class ForwardFinder {
public:
    ForwardFinder(const QString &haystack, QString needle) : m_haystack(haystack), m_needle(std::move(needle)) {}

    qsizetype from(qsizetype position)
    {
        if (m_found == kNone)
            return -1;
        if (m_found < position)
            m_found = m_haystack.indexOf(m_needle, position);
        if (m_found < 0)
            m_found = kNone;
        return m_found == kNone ? -1 : m_found;
    }

private:
    static constexpr qsizetype kNone = -2;
    const QString &m_haystack;
    QString m_needle;
    qsizetype m_found = -1;
};

QString escapeText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            result += u"&amp;"_s;
        else if (c == u'<')
            result += u"&lt;"_s;
        else if (c == u'>')
            result += u"&gt;"_s;
        else
            result += c;
    }
    return result;
}

} // namespace

QString HtmlTextSegments::decodeEntities(const QString &text)
{
    return HtmlTree::decodeCharacterReferences(text);
}

QList<HtmlTextSegments::Segment> HtmlTextSegments::find(const QString &html)
{
    QList<Segment> segments;
    std::array<std::optional<ForwardFinder>, kEditableTags.size()> closings;
    ForwardFinder tagEnd(html, u">"_s);
    qsizetype position = 0;
    while (position < html.size()) {
        const qsizetype start = html.indexOf(u'<', position);
        if (start < 0)
            break;
        position = start + 1;
        const qsizetype index = editableTagAt(html, start + 1);
        if (index < 0)
            continue;
        const QStringView name = kEditableTags[size_t(index)];
        const qsizetype openEnd = tagEnd.from(start + 1 + name.size());
        if (openEnd < 0)
            break;
        std::optional<ForwardFinder> &closing = closings[size_t(index)];
        if (!closing)
            closing.emplace(html, u"</"_s + name + u">"_s);
        const qsizetype contentStart = openEnd + 1;
        const qsizetype close = closing->from(contentStart);
        if (close < 0)
            continue;
        const qsizetype end = close + name.size() + 3;
        position = end;
        const QStringView content = QStringView(html).sliced(contentStart, close - contentStart);
        const QString text = decodeEntities(HtmlElementScanner::stripTags(content)).trimmed();
        if (text.isEmpty())
            continue;
        const QString fullMatch = html.sliced(start, end - start);
        segments.append({name.toString(), text, fullMatch, tagDescription(fullMatch), start, contentStart,
                         close - contentStart});
    }
    return segments;
}

QString HtmlTextSegments::tagDescription(const QString &html)
{
    const QString text = HtmlElementScanner::stripTags(html, u" ").simplified();
    if (text.size() <= 60)
        return text;
    return text.left(60) + u"..."_s;
}

QString HtmlTextSegments::writeBack(const QString &html, const QList<Segment> &segments,
                                    const QStringList &newTexts, bool *changed)
{
    QString result = html;
    bool any = false;
    // From the end, so that each replacement leaves the positions before it valid.
    for (qsizetype i = std::min(segments.size(), newTexts.size()) - 1; i >= 0; --i) {
        const Segment &segment = segments.at(i);
        if (newTexts.at(i) == segment.text)
            continue;
        if (QStringView(html).sliced(std::min(segment.start, html.size())).left(segment.fullMatch.size())
            != segment.fullMatch)
            continue;
        any = true;
        result.replace(segment.contentStart, segment.contentLength, escapeText(newTexts.at(i)));
    }
    if (changed)
        *changed = any;
    return result;
}

} // namespace quillora
