#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <gumbo.h>

#include <chrono>
#include <memory>

namespace quillora {

// A text parsed into the tree a browser builds from it (the HTML5 tree builder: implied and
// stray tags, unclosed blocks, script and style taken as raw text, every character reference
// of the HTML5 table). One pass over the text; every walk of the tree below goes without
// recursion, so an answer of many thousands of unclosed blocks is as safe as a small one.
//
// The parser walks its stack of open elements for most tags, so some texts (thousands of
// elements that stay open, in shapes no cheap pre-pass foresees) cost it time in the square
// of their length: minutes for a few megabytes. The parse is therefore held to a budget of
// its thread's processor time, a multiple of what the slowest text of that length nested as
// a browser nests costs; a text past it is abandoned, all the parser held is freed, and the
// tree is that of an empty text with isComplete() false. Callers treat such a text as
// nested too deep. A big text still costs a second or more, so trees are built off the
// window's thread.
class HtmlTree {
public:
    explicit HtmlTree(const QString &html);
    HtmlTree(const QString &html, std::chrono::microseconds cpuBudget);
    ~HtmlTree();

    // The processor time a text of that many UTF-8 bytes may cost the parser.
    static std::chrono::microseconds budgetFor(qsizetype bytes);
    // Whether the whole text was parsed within its budget.
    bool isComplete() const { return m_complete; }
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
    // Bytes of such a text, spliced, as text again; a leading byte order mark stays in it
    // (QString::fromUtf8 would drop it, and with it a character of the user's text).
    static QString fromUtf8(QByteArrayView bytes);

    static bool isElement(const GumboNode *node);
    static bool hasClass(const GumboNode *node, GumboTag tag, const char *classValue);
    static QList<const GumboNode *> children(const GumboNode *node);

    // What a browser shows of the node and what lies in it: the words of every text outside
    // head, script, style, template and title, whitespace runs collapsed to one blank, and
    // one U+FFFC for each picture, frame or form field. Nodes in skipped are passed over.
    static QString visibleText(const GumboNode *node, const QSet<const GumboNode *> &skipped = {});
    // The nodes written out as HTML (the HTML5 serialisation): every element closed, text and
    // attribute values escaped, script and style kept as they were. Nodes in skipped are
    // left out, wherever they lie.
    static QString serialize(const QList<const GumboNode *> &nodes, const QSet<const GumboNode *> &skipped = {});

    // A run of text with its character references replaced as a browser replaces them in
    // text: the named references of the whole HTML5 table, numeric ones, legacy ones written
    // without the semicolon. Text without "&" comes back unchanged.
    static QString decodeCharacterReferences(const QString &text);

    struct Arena;

private:
    void parse(std::chrono::microseconds cpuBudget);

    QByteArray m_utf8;
    std::unique_ptr<Arena> m_arena;
    GumboOutput *m_output = nullptr;
    bool m_complete = true;
};

} // namespace quillora
