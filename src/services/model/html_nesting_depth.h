#pragma once

#include <QString>

namespace quillora {

// How deep the HTML5 tree builder nests a text's elements, found in one pass without building
// the tree. The parser walks its stack of open elements for most tags, so a text of thousands
// of unclosed blocks costs it time in the square of its length; this pass tells such a text
// apart first, at a cost bounded by the text's length times the bound. It follows the tree
// builder's main rules (tags that close a paragraph or list item, end tags that close what
// lies above them or are ignored, implied table rows and bodies, formatting elements opened
// again after a block closed them, raw text of script and style) and, where it does not follow
// them, counts deeper rather than shallower.
class HtmlNestingDepth {
public:
    // Past this depth a browser no longer builds the tree the parser builds (it hangs deeper
    // elements beside their parent instead), and the parser's walks of its stack of open
    // elements would cost the square of the length.
    static constexpr int browserLimit = 512;

    // Whether the stack of open elements grows past bound anywhere in the text.
    static bool exceeds(const QString &html, int bound);
};

} // namespace quillora
