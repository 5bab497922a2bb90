#pragma once

#include <QString>
#include <QStringView>

namespace quillora {

// The quick look at tags that needs no tree: the words of an HTML text with its tags
// taken out, for texts that are shown rather than parsed (a preview line, a segment's words).
// For where an element ends, as a browser sees it, see HtmlTree.
class HtmlElementScanner {
public:
    // The text with every "<…>" replaced by replacement; a "<" with no ">" after it stays as
    // text, as the rest of the line.
    static QString stripTags(QStringView text, QStringView replacement = {});
};

} // namespace quillora
