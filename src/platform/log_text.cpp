/*
 * Makes outside text safe for one log line by escaping control characters and line or paragraph
 * separators, and hands the text back unchanged when none occur.
 */
#include "platform/log_text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

QString LogText::printable(const QString &text)
{
    const auto needsEscape = [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    // The common case of clean text costs one scan and no copy.
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!needsEscape(c)) {
            shown.append(c);
        } else if (c == u'\r') {
            shown.append(u"\\r"_s);
        } else if (c == u'\n') {
            shown.append(u"\\n"_s);
        } else if (c == u'\t') {
            shown.append(u"\\t"_s);
        } else if (c.unicode() < 0x100) {
            shown.append(u"\\x"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0'));
        } else {
            shown.append(u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0'));
        }
    }
    return shown;
}

} // namespace quillora
