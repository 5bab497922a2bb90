/*
 * Finds the text-bearing elements of an HTML string with regular expressions and keeps, for each,
 * its tag name, its trimmed text without nested tags, the whole matched element and a short
 * description. writeBack then takes edited texts in the same order and swaps each changed element
 * back into the HTML by plain string search on its matched text.
 */
#include "services/html_text_segments.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

const QRegularExpression &elementPattern()
{
    // The lazy (.*?) with the backreference ends at the first closing tag of the same name, so a
    // span nested in a span cuts the match short; globalMatch resumes after each match, so an
    // element inside an already matched one is not found on its own.
    static const QRegularExpression pattern(
        u"<(h[1-6]|p|li|strong|b|em|i|span|a|td|th|label|small|blockquote|pre|code|figcaption|summary|legend|title)"
        "(?:\\s[^>]*)?>(.*?)</\\1>"_s,
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression &tagPattern()
{
    static const QRegularExpression pattern(u"<[^>]*>"_s);
    return pattern;
}

} // namespace

QList<HtmlTextSegments::Segment> HtmlTextSegments::find(const QString &html)
{
    QList<Segment> segments;
    QRegularExpressionMatchIterator it = elementPattern().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString text = match.captured(2);
        // Nested tags are dropped, so "<p>Hi <b>you</b></p>" yields "Hi you"; an element left with
        // only blanks is skipped.
        text.remove(tagPattern());
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        segments.append({match.captured(1), text, match.captured(0), tagDescription(match.captured(0))});
    }
    return segments;
}

QString HtmlTextSegments::tagDescription(const QString &html)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    QString text = html;
    text.replace(tagPattern(), u" "_s);
    text.replace(blanks, u" "_s);
    text = text.trimmed();
    // A 75-character description is cut to its first 60 characters plus "...", 63 in all.
    if (text.size() <= 60)
        return text;
    return text.left(60) + u"..."_s;
}

QString HtmlTextSegments::writeBack(const QString &html, const QList<Segment> &segments,
                                    const QStringList &newTexts, bool *changed)
{
    // The greedy pattern runs from the first '>' to the last '<', so the whole content between the
    // opening and closing tag, nested tags included, is replaced.
    static const QRegularExpression content(u">.*<"_s, QRegularExpression::DotMatchesEverythingOption);
    QString result = html;
    bool any = false;
    // Segments or texts beyond the shorter of the two lists are ignored.
    for (qsizetype i = 0; i < segments.size() && i < newTexts.size(); ++i) {
        const Segment &segment = segments.at(i);
        if (newTexts.at(i) == segment.text)
            continue;
        any = true;
        QString element = segment.fullMatch;
        const QRegularExpressionMatch match = content.match(element);
        if (match.hasMatch())
            element.replace(match.capturedStart(), match.capturedLength(), u">"_s + newTexts.at(i) + u"<"_s);
        // The search runs on the result so far; a segment whose element text is not found there is
        // left as it is, while changed still reports true.
        const qsizetype at = result.indexOf(segment.fullMatch);
        if (at >= 0)
            result.replace(at, segment.fullMatch.size(), element);
    }
    if (changed)
        *changed = any;
    return result;
}

} // namespace quillora
