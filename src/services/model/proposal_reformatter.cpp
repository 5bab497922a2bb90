#include "services/model/proposal_reformatter.h"

#include "services/model/html_nesting_depth.h"
#include "services/model/html_tree.h"

#include <QSet>

#include <utility>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

const QString &contentMarker()
{
    static const QString marker = u"QUILLORA-CONTENT-7f3a"_s;
    return marker;
}

bool isBlank(const GumboNode *node)
{
    return node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_COMMENT;
}

// Children pushed so that the first is taken first: a walk in document order on a stack.
void appendInReverse(QList<const GumboNode *> &pending, const QList<const GumboNode *> &children)
{
    for (qsizetype i = children.size(); i > 0; --i)
        pending.append(children.at(i - 1));
}

// The first block of that class anywhere in the tree, in document order.
const GumboNode *firstBlock(const GumboNode *root, const char *classValue)
{
    QList<const GumboNode *> pending{root};
    while (!pending.isEmpty()) {
        const GumboNode *node = pending.takeLast();
        if (HtmlTree::hasClass(node, GUMBO_TAG_DIV, classValue))
            return node;
        appendInReverse(pending, HtmlTree::children(node));
    }
    return nullptr;
}

QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(u' ');
}

QString trimmedSerialization(const QList<const GumboNode *> &nodes, const QSet<const GumboNode *> &skipped = {})
{
    return HtmlTree::serialize(nodes, skipped).trimmed();
}

} // namespace

ProposalReformatter::ProposalReformatter(QString head, QString tail, const QStringList &otherFrameHeads)
    : m_head(std::move(head)), m_tail(std::move(tail))
{
    QStringList frameHeads = otherFrameHeads;
    frameHeads.append(m_head);
    for (const QString &frameHead : std::as_const(frameHeads)) {
        const HtmlTree frame(frameHead);
        for (const GumboNode *node : HtmlTree::children(frame.childOfRoot(GUMBO_TAG_HEAD))) {
            if (HtmlTree::isElement(node) && node->v.element.tag == GUMBO_TAG_STYLE)
                m_frameStyles.insert(HtmlTree::serialize({node}));
        }
    }
    const HtmlTree empty(m_head + contentMarker() + m_tail);
    const QString text = HtmlTree::visibleText(empty.document());
    const qsizetype at = text.indexOf(contentMarker());
    m_textBefore = text.left(at).trimmed();
    m_textAfter = text.sliced(at + contentMarker().size()).trimmed();
    const auto blockText = [&empty](const char *classValue) {
        const GumboNode *block = firstBlock(empty.document(), classValue);
        return block ? HtmlTree::visibleText(block) : QString();
    };
    m_headerText = blockText("header");
    m_unsubscribeText = blockText("unsubscribe");
    m_footerText = blockText("footer");
}

bool ProposalReformatter::keepsText(const QString &content, const QString &text) const
{
    const HtmlTree result(m_head + content + m_tail);
    if (!result.isComplete())
        return false;
    return HtmlTree::visibleText(result.document()) == joined({m_textBefore, text, m_textAfter});
}

std::optional<QString> ProposalReformatter::reformat(const QString &proposal) const
{
    // Deeper than a browser nests, no split can be shown to keep what it shows.
    if (HtmlNestingDepth::exceeds(proposal, HtmlNestingDepth::browserLimit))
        return std::nullopt;
    const HtmlTree tree(proposal);
    if (!tree.isComplete())
        return std::nullopt;
    const GumboNode *body = tree.childOfRoot(GUMBO_TAG_BODY);

    // The blocks the new document adds again, where a proposal holds them word for word
    // (an earlier round's own document).
    QSet<const GumboNode *> ownBlocks;
    {
        QList<const GumboNode *> pending{body};
        while (!pending.isEmpty()) {
            const GumboNode *node = pending.takeLast();
            if ((HtmlTree::hasClass(node, GUMBO_TAG_DIV, "header") && HtmlTree::visibleText(node) == m_headerText)
                || (HtmlTree::hasClass(node, GUMBO_TAG_DIV, "unsubscribe")
                    && HtmlTree::visibleText(node) == m_unsubscribeText)
                || (HtmlTree::hasClass(node, GUMBO_TAG_DIV, "footer") && HtmlTree::visibleText(node) == m_footerText)) {
                ownBlocks.insert(node);
                continue;
            }
            pending += HtmlTree::children(node);
        }
    }

    // The style sheets of the proposal's own head, which the new head does not hold: the
    // content keeps them, and with them what their rules show.
    QList<const GumboNode *> headStyles;
    for (const GumboNode *node : HtmlTree::children(tree.childOfRoot(GUMBO_TAG_HEAD))) {
        if (HtmlTree::isElement(node) && node->v.element.tag == GUMBO_TAG_STYLE
            && !m_frameStyles.contains(HtmlTree::serialize({node})))
            headStyles.append(node);
    }

    // 1. A section block that opens with the offer heading: what follows the heading.
    {
        QList<const GumboNode *> pending{body};
        while (!pending.isEmpty()) {
            const GumboNode *node = pending.takeLast();
            const QList<const GumboNode *> children = HtmlTree::children(node);
            if (HtmlTree::hasClass(node, GUMBO_TAG_DIV, "section")) {
                qsizetype first = 0;
                while (first < children.size() && isBlank(children.at(first)))
                    ++first;
                const GumboNode *heading = first < children.size() ? children.at(first) : nullptr;
                if (HtmlTree::isElement(heading) && heading->v.element.tag == GUMBO_TAG_H2
                    && heading->v.element.attributes.length == 0
                    && HtmlTree::visibleText(heading) == u"Наши предложения"_s) {
                    QSet<const GumboNode *> dropped = ownBlocks;
                    dropped.insert(heading);
                    // The frame's own blocks are left out wherever an unclosed element of the
                    // answer (a table cut off at the token limit) took them in.
                    const QString content = trimmedSerialization(headStyles + children.sliced(first + 1), ownBlocks);
                    if (keepsText(content, HtmlTree::visibleText(tree.document(), dropped)))
                        return m_head + content + m_tail;
                    break;
                }
            }
            appendInReverse(pending, children);
        }
    }

    const QString allText = HtmlTree::visibleText(tree.document(), ownBlocks);
    if (tree.isWholeDocument()) {
        // 2. A whole document: its body less the blocks the new document adds again; where
        // those blocks stood beside one section block only (the frame of an earlier round),
        // that block is unwrapped to its content, as often as frames nest. Style sheets met on the
        // way stay with the content.
        QList<const GumboNode *> level = HtmlTree::children(body);
        QList<const GumboNode *> styles = headStyles;
        for (;;) {
            QList<const GumboNode *> kept;
            QList<const GumboNode *> levelStyles;
            const GumboNode *onlySection = nullptr;
            int substantial = 0;
            bool wrapperLevel = false;
            for (const GumboNode *node : std::as_const(level)) {
                if (ownBlocks.contains(node)) {
                    wrapperLevel = true;
                    continue;
                }
                kept.append(node);
                if (isBlank(node))
                    continue;
                if (HtmlTree::isElement(node)) {
                    const GumboTag tag = node->v.element.tag;
                    if (tag == GUMBO_TAG_STYLE) {
                        levelStyles.append(node);
                        continue;
                    }
                    if (tag == GUMBO_TAG_META || tag == GUMBO_TAG_TITLE || tag == GUMBO_TAG_LINK || tag == GUMBO_TAG_BASE)
                        continue;
                    if (HtmlTree::hasClass(node, GUMBO_TAG_DIV, "section"))
                        onlySection = node;
                }
                ++substantial;
            }
            // Only the section of a document's own frame is unwrapped, never one of the content.
            if (substantial == 1 && onlySection && wrapperLevel) {
                styles += levelStyles;
                level = HtmlTree::children(onlySection);
                continue;
            }
            const QString content = trimmedSerialization(styles + kept, ownBlocks);
            if (keepsText(content, allText))
                return m_head + content + m_tail;
            break;
        }
    } else {
        // 3. A piece of a document: wrapped as it was written, or, where its markup would
        // swallow the document's own blocks (an unclosed script), as the browser reads it.
        const QString everyText = HtmlTree::visibleText(tree.document());
        if (keepsText(proposal, everyText))
            return m_head + proposal + m_tail;
        const QString content = trimmedSerialization(HtmlTree::children(tree.childOfRoot(GUMBO_TAG_HEAD))
                                                     + HtmlTree::children(body));
        if (keepsText(content, everyText))
            return m_head + content + m_tail;
    }
    return std::nullopt;
}

} // namespace quillora
