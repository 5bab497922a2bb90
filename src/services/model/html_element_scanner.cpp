/*
 * Removes tags from text by a plain scan for "<" and the next ">", with no tree.
 */
#include "services/model/html_element_scanner.h"

namespace quillora {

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
        // An unclosed "<" stops the scan, and the final append copies it and everything after it
        // unchanged.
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
