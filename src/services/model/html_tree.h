#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <gumbo.h>

namespace quillora {

// A text parsed into the tree a browser builds from it (the HTML5 tree builder: implied and
// stray tags, unclosed blocks, script and style taken as raw text, every character reference
// of the HTML5 table). One pass over the text; every walk of the tree below goes without
// recursion, so an answer of many thousands of unclosed blocks is as safe as a small one.
class HtmlTree {
public:
    explicit HtmlTree(const QString &html);
    ~HtmlTree();
    HtmlTree(const HtmlTree &) = delete;
    HtmlTree &operator=(const HtmlTree &) = delete;

    const GumboNode *document() const { return m_output->document; }
    const GumboNode *htmlElement() const { return m_output->root; }
    // The html element's child of that tag (head, body); null when there is none.
    const GumboNode *childOfRoot(GumboTag tag) const;
    // Whether the text wrote an html, head or body tag of its own (a document rather than a
    // piece of one).
    bool isWholeDocument() const;
    // The text as parsed; byte offsets of the nodes point into it.
    const QByteArray &utf8() const { return m_utf8; }

    static bool isElement(const GumboNode *node);
    static bool hasClass(const GumboNode *node, GumboTag tag, const char *classValue);
    static QList<const GumboNode *> children(const GumboNode *node);

    // What a browser shows of the node and what lies in it: the words of every text outside
    // head, script, style, template and title, whitespace runs collapsed to one blank, and
    // one U+FFFC for each picture, frame or form field. Nodes in skipped are passed over.
    static QString visibleText(const GumboNode *node, const QSet<const GumboNode *> &skipped = {});
    // The nodes written out as HTML (the HTML5 serialisation): every element closed, text and
    // attribute values escaped, script and style kept as they were.
    static QString serialize(const QList<const GumboNode *> &nodes);

    // A run of text with its character references replaced as a browser replaces them in
    // text: the named references of the whole HTML5 table, numeric ones, legacy ones written
    // without the semicolon. Text without "&" comes back unchanged.
    static QString decodeCharacterReferences(const QString &text);

private:
    QByteArray m_utf8;
    GumboOutput *m_output = nullptr;
};

} // namespace quillora
