#include "services/model/html_text_segments.h"

#include "services/model/html_element_scanner.h"

#include <QHash>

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

const QHash<QString, char32_t> &namedEntities()
{
    static const QHash<QString, char32_t> names{
        {u"amp"_s, U'&'},       {u"lt"_s, U'<'},        {u"gt"_s, U'>'},        {u"quot"_s, U'"'},
        {u"apos"_s, U'\''},     {u"nbsp"_s, 0x00A0},    {u"mdash"_s, 0x2014},   {u"ndash"_s, 0x2013},
        {u"laquo"_s, 0x00AB},   {u"raquo"_s, 0x00BB},   {u"hellip"_s, 0x2026},  {u"copy"_s, 0x00A9},
        {u"reg"_s, 0x00AE},     {u"trade"_s, 0x2122},   {u"bull"_s, 0x2022},    {u"middot"_s, 0x00B7},
        {u"lsquo"_s, 0x2018},   {u"rsquo"_s, 0x2019},   {u"ldquo"_s, 0x201C},   {u"rdquo"_s, 0x201D},
        {u"bdquo"_s, 0x201E},   {u"euro"_s, 0x20AC},    {u"times"_s, 0x00D7},   {u"deg"_s, 0x00B0},
        {u"numero"_s, 0x2116},
    };
    return names;
}

std::optional<char32_t> entityValue(QStringView name)
{
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X')
                              ? name.sliced(2).toUInt(&ok, 16)
                              : name.sliced(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        return char32_t(code);
    }
    const auto it = namedEntities().constFind(name.toString());
    if (it == namedEntities().cend())
        return std::nullopt;
    return *it;
}

} // namespace

QString HtmlTextSegments::decodeEntities(const QString &text)
{
    constexpr qsizetype kLongestName = 10;
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0)
            break;
        result += QStringView(text).sliced(i, amp - i);
        // Looked for only as far as the longest name, so a text of bare "&" stays one pass.
        const qsizetype semicolon =
            QStringView(text).sliced(amp + 1).left(kLongestName + 1).indexOf(u';') + amp + 1;
        std::optional<char32_t> value;
        if (semicolon > amp + 1)
            value = entityValue(QStringView(text).sliced(amp + 1, semicolon - amp - 1));
        if (value) {
            result += QString::fromUcs4(&*value, 1);
            i = semicolon + 1;
        } else {
            result += u'&';
            i = amp + 1;
        }
    }
    result += QStringView(text).sliced(i);
    return result;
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
