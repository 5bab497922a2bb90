#include "services/model/html_element_scanner.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

bool endsName(const QString &html, qsizetype at)
{
    if (at >= html.size())
        return false;
    const QChar c = html.at(at);
    return c == u'>' || c == u'/' || c.isSpace();
}

// Whether a tag "<name" or "</name" (closing) starts at at, the name followed by a blank,
// "/" or ">".
bool tagAt(const QString &html, qsizetype at, QStringView name, bool closing)
{
    const qsizetype nameStart = at + (closing ? 2 : 1);
    if (closing && (at + 1 >= html.size() || html.at(at + 1) != u'/'))
        return false;
    return nameStart + name.size() <= html.size()
           && QStringView(html).sliced(nameStart, name.size()).compare(name, Qt::CaseInsensitive) == 0
           && endsName(html, nameStart + name.size());
}

} // namespace

std::optional<HtmlElementScanner::Range> HtmlElementScanner::element(const QString &html, qsizetype start,
                                                                      QStringView name)
{
    if (start < 0 || start >= html.size() || html.at(start) != u'<' || !tagAt(html, start, name, false))
        return std::nullopt;
    const qsizetype openEnd = html.indexOf(u'>', start);
    if (openEnd < 0)
        return std::nullopt;
    Range range;
    range.start = start;
    range.contentStart = openEnd + 1;
    int depth = 1;
    qsizetype at = range.contentStart;
    while (true) {
        at = html.indexOf(u'<', at);
        if (at < 0)
            return std::nullopt;
        if (QStringView(html).sliced(at).startsWith(u"<!--")) {
            const qsizetype close = html.indexOf(u"-->"_s, at + 4);
            if (close < 0)
                return std::nullopt;
            at = close + 3;
            continue;
        }
        if (tagAt(html, at, name, true)) {
            if (--depth == 0) {
                const qsizetype closeEnd = html.indexOf(u'>', at);
                if (closeEnd < 0)
                    return std::nullopt;
                range.contentEnd = at;
                range.end = closeEnd + 1;
                return range;
            }
        } else if (tagAt(html, at, name, false)) {
            const qsizetype tagEnd = html.indexOf(u'>', at);
            if (tagEnd < 0)
                return std::nullopt;
            // A self-closed "<div/>" opens nothing.
            if (html.at(tagEnd - 1) != u'/')
                ++depth;
        }
        ++at;
    }
}

std::optional<HtmlElementScanner::Range> HtmlElementScanner::find(const QString &html, QStringView openingTag,
                                                                   qsizetype from)
{
    qsizetype nameEnd = 1;
    while (nameEnd < openingTag.size() && openingTag.at(nameEnd) != u'>' && !openingTag.at(nameEnd).isSpace())
        ++nameEnd;
    const QStringView name = openingTag.sliced(1, nameEnd - 1);
    for (qsizetype at = html.indexOf(openingTag, from); at >= 0; at = html.indexOf(openingTag, at + 1)) {
        if (std::optional<Range> range = element(html, at, name))
            return range;
    }
    return std::nullopt;
}

std::optional<HtmlElementScanner::Range> HtmlElementScanner::findByName(const QString &html, QStringView name,
                                                                         qsizetype from)
{
    for (qsizetype at = html.indexOf(u'<', from); at >= 0; at = html.indexOf(u'<', at + 1)) {
        if (tagAt(html, at, name, false)) {
            if (std::optional<Range> range = element(html, at, name))
                return range;
        }
    }
    return std::nullopt;
}

QString HtmlElementScanner::stripTags(QStringView text, QStringView replacement)
{
    QString result;
    result.reserve(text.size());
    qsizetype cursor = 0;
    while (cursor < text.size()) {
        const qsizetype open = text.indexOf(u'<', cursor);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        result += text.sliced(cursor, open - cursor);
        result += replacement;
        cursor = close + 1;
    }
    result += text.sliced(cursor);
    return result;
}

} // namespace quillora
