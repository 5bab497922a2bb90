/*
 * Finds the blocks of an HTML text whose words the editor offers, and writes new words back into
 * the same bytes. find refuses text nested past the browser limit, parses the tree and walks it in
 * document order. Each visible text run is filed under its owning block, with the run's byte
 * offset and the source it was read from. writeBack takes those segments with the same html and
 * replaces only runs whose recorded bytes still stand at their offsets, splicing all replacements
 * in one forward pass.
 */
#include "services/model/html_text_segments.h"

#include "services/model/html_element_scanner.h"
#include "services/model/html_nesting_depth.h"
#include "services/model/html_tree.h"

#include <QHash>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The elements whose words the editor offers.
bool isEditable(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: case GUMBO_TAG_P: case GUMBO_TAG_LI: case GUMBO_TAG_STRONG: case GUMBO_TAG_B:
    case GUMBO_TAG_EM: case GUMBO_TAG_I: case GUMBO_TAG_SPAN: case GUMBO_TAG_A: case GUMBO_TAG_TD:
    case GUMBO_TAG_TH: case GUMBO_TAG_LABEL: case GUMBO_TAG_SMALL: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE: case GUMBO_TAG_CODE: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_LEGEND: case GUMBO_TAG_TITLE:
        return true;
    default:
        return false;
    }
}

// Elements within a line of text: their words belong to the block around them.
bool isPhrasing(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A: case GUMBO_TAG_ABBR: case GUMBO_TAG_B: case GUMBO_TAG_BDI: case GUMBO_TAG_BDO:
    case GUMBO_TAG_BIG: case GUMBO_TAG_CITE: case GUMBO_TAG_CODE: case GUMBO_TAG_DATA: case GUMBO_TAG_DEL:
    case GUMBO_TAG_DFN: case GUMBO_TAG_EM: case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_INS:
    case GUMBO_TAG_KBD: case GUMBO_TAG_LABEL: case GUMBO_TAG_MARK: case GUMBO_TAG_NOBR: case GUMBO_TAG_Q:
    case GUMBO_TAG_S: case GUMBO_TAG_SAMP: case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN: case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TIME: case GUMBO_TAG_TT:
    case GUMBO_TAG_U: case GUMBO_TAG_VAR:
        return true;
    default:
        return false;
    }
}

// Elements whose text the page does not show as words to reword.
bool isHidden(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_SELECT: case GUMBO_TAG_OPTION:
        return true;
    default:
        return false;
    }
}

// False for null, non-element nodes and SVG or MathML elements, so foreign content stops ownerOf
// and counts as hidden in insideHidden.
bool isHtmlElement(const GumboNode *node)
{
    return node && node->type == GUMBO_NODE_ELEMENT && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// The block a text run belongs to: the outermost offered element reached from it through
// elements within a line; none when the first element that is not one is not offered
// either (a bare div's text).
const GumboNode *ownerOf(const GumboNode *text)
{
    // Example: text in <p><b>x</b></p> sets owner to b, goes on through the phrasing b, sets owner
    // to p and stops there, giving p. Text in <div>x</div> stops at the div with no owner.
    const GumboNode *owner = nullptr;
    for (const GumboNode *node = text->parent; node && node->type == GUMBO_NODE_ELEMENT; node = node->parent) {
        // A foreign element ends the walk but keeps any owner already found below it.
        if (!isHtmlElement(node))
            return owner;
        const GumboTag tag = node->v.element.tag;
        if (isEditable(tag))
            owner = node;
        if (!isPhrasing(tag))
            break;
    }
    return owner;
}

bool insideHidden(const GumboNode *text)
{
    // Any ancestor up to the document that is not an HTML element, or is a hidden tag, hides the
    // run.
    for (const GumboNode *node = text->parent; node && node->type != GUMBO_NODE_DOCUMENT; node = node->parent) {
        if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML
            || isHidden(node->v.element.tag))
            return true;
    }
    return false;
}

QString escapeText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Only &, < and > are escaped: the result goes into element text, never into an attribute.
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

qsizetype leadingBlanks(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

qsizetype trailingBlanks(const QString &text)
{
    qsizetype i = 0;
    // For an all-blank text both counts equal its size.
    while (i < text.size() && text.at(text.size() - 1 - i).isSpace())
        ++i;
    return i;
}

QString describe(const QString &text)
{
    const QString simple = text.simplified();
    // simplified collapses inner whitespace; a 75-character text becomes its first 60 characters
    // plus "...", 63 in all.
    return simple.size() <= 60 ? simple : simple.left(60) + u"..."_s;
}

} // namespace

QString HtmlTextSegments::decodeEntities(const QString &text)
{
    return HtmlTree::decodeCharacterReferences(text);
}

QList<HtmlTextSegments::Segment> HtmlTextSegments::find(const QString &html)
{
    QList<Segment> segments;
    // Checked before parsing, because building the tree of such a text costs time in the square of
    // its length.
    if (HtmlNestingDepth::exceeds(html, HtmlNestingDepth::browserLimit))
        return segments;
    const HtmlTree tree(html);
    if (!tree.isComplete())
        return segments;
    // The runs' original_text pointers point into this buffer, so subtracting base gives byte
    // offsets; the tree outlives every use of them.
    const char *base = tree.utf8().constData();

    struct Block {
        const GumboNode *owner = nullptr;
        QString text;
        QList<Piece> pieces;
        // A run whose source does not read as its text (text the parser moved or made up):
        // the block cannot be written back in place and is not offered.
        bool faithful = true;
    };
    // blocks keeps the order of each block's first run; blockOf maps an owner node to its index
    // there.
    QList<Block> blocks;
    QHash<const GumboNode *, qsizetype> blockOf;
    QList<const GumboNode *> pending{tree.document()};
    while (!pending.isEmpty()) {
        // Taking the last node and pushing children in reverse gives a preorder walk, so each
        // block's pieces arrive in document order.
        const GumboNode *node = pending.takeLast();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
            const GumboNode *owner = ownerOf(node);
            if (!owner || insideHidden(node))
                continue;
            auto found = blockOf.constFind(owner);
            qsizetype index = 0;
            if (found == blockOf.cend()) {
                index = blocks.size();
                blockOf.insert(owner, index);
                blocks.append({owner, {}, {}, true});
            } else {
                index = found.value();
            }
            Block &block = blocks[index];
            const QString text = QString::fromUtf8(node->v.text.text);
            const GumboStringPiece &original = node->v.text.original_text;
            // A run with no source pointer gets an empty source instead of reading through null.
            const QByteArray source(original.data ? original.data : "", qsizetype(original.length));
            // The source decoded must read as the parsed text: "&amp;" decoding to "&" passes,
            // while text the parser moved or made up fails and marks the whole block.
            if (!original.data || decodeEntities(QString::fromUtf8(source)) != text)
                block.faithful = false;
            block.text += text;
            // Offset 0 only arises for a run without a source, whose block is already unfaithful
            // and is never offered.
            block.pieces.append({original.data ? qsizetype(original.data - base) : 0, source});
            continue;
        }
        const QList<const GumboNode *> children = HtmlTree::children(node);
        for (qsizetype i = children.size(); i > 0; --i)
            pending.append(children.at(i - 1));
    }

    for (Block &block : blocks) {
        // Trimming decides only emptiness and the shown text; the pieces keep their blanks, which
        // writeBack restores.
        const QString text = block.text.trimmed();
        if (text.isEmpty() || !block.faithful)
            continue;
        const GumboNode *owner = block.owner;
        segments.append({QString::fromLatin1(gumbo_normalized_tagname(owner->v.element.tag)), text,
                         describe(text), std::move(block.pieces)});
    }
    return segments;
}

QString HtmlTextSegments::tagDescription(const QString &html)
{
    return describe(HtmlElementScanner::stripTags(html, u" "));
}

QString HtmlTextSegments::writeBack(const QString &html, const QList<Segment> &segments,
                                    const QStringList &newTexts, bool *changed)
{
    struct Cut {
        qsizetype offset;
        qsizetype length;
        QByteArray replacement;
    };
    const QByteArray bytes = html.toUtf8();
    QList<Cut> cuts;
    // Pairs segments with texts up to the shorter list; extra entries on either side are ignored.
    for (qsizetype i = 0; i < std::min(segments.size(), newTexts.size()); ++i) {
        const Segment &segment = segments.at(i);
        if (newTexts.at(i) == segment.text || segment.pieces.isEmpty())
            continue;
        // Only into the text the segments were found in: a run that is not where it was
        // leaves the segment as it is.
        const bool inPlace = std::all_of(segment.pieces.cbegin(), segment.pieces.cend(), [&bytes](const Piece &piece) {
            // The bounds are checked before slicing, so a piece past the end of a changed html
            // fails instead of slicing out of range.
            return piece.offset >= 0 && piece.offset + piece.source.size() <= bytes.size()
                   && QByteArrayView(bytes).sliced(piece.offset, piece.source.size()) == piece.source;
        });
        if (!inPlace)
            continue;
        // The blanks around the block's words stay where they were.
        const QString first = QString::fromUtf8(segment.pieces.first().source);
        const QString last = QString::fromUtf8(segment.pieces.last().source);
        const QString lead = first.left(leadingBlanks(first));
        const QString trail = last.right(trailingBlanks(last));
        const qsizetype count = segment.pieces.size();
        // The first piece takes lead plus the escaped new text, the last piece takes the trail,
        // and any between are emptied; a single piece gets all three.
        for (qsizetype p = 0; p < count; ++p) {
            const Piece &piece = segment.pieces.at(p);
            QString replacement;
            if (p == 0)
                replacement = lead + escapeText(newTexts.at(i));
            if (p == count - 1)
                replacement += trail;
            cuts.append({piece.offset, piece.source.size(), replacement.toUtf8()});
        }
    }
    // changed is set on every path, including when nothing was replaced.
    if (changed)
        *changed = !cuts.isEmpty();
    if (cuts.isEmpty())
        return html;
    // Cuts from different segments arrive in segment order, so they are sorted to splice in one
    // forward pass.
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.offset < b.offset; });
    QByteArray result;
    result.reserve(bytes.size());
    qsizetype from = 0;
    for (const Cut &cut : std::as_const(cuts)) {
        // A cut starting inside bytes already replaced is dropped, so no byte is copied twice.
        if (cut.offset < from)
            continue;
        // Copies the untouched bytes between the previous cut and this one.
        result.append(QByteArrayView(bytes).sliced(from, cut.offset - from));
        result.append(cut.replacement);
        from = cut.offset + cut.length;
    }
    // The bytes after the last cut stay as they were.
    result.append(QByteArrayView(bytes).sliced(from));
    return HtmlTree::fromUtf8(result);
}

} // namespace quillora
