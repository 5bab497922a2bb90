#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillora {

// The text blocks of a proposal's HTML that the text editor lets the user reword without
// touching the markup around them. The HTML is read as a browser reads it (the HTML5 tree:
// end tags it may leave out, tags in any case, comments that hide markup), so a block is an
// element the reader sees and its words are the text it shows. An edit is written into the
// source's own text of that block, at the places the tree took it from; every other byte of
// the document stays as the user had it.
class HtmlTextSegments {
public:
    // One run of a block's text in the HTML: where it lies (in UTF-8 bytes) and what was
    // written there, character references and all.
    struct Piece {
        qsizetype offset = 0;
        QByteArray source;
    };
    struct Segment {
        QString tag;
        // The block's words as the user reads them: tags dropped, character references decoded.
        QString text;
        QString description;
        // The block's own text runs, in document order; the text of blocks inside it (a
        // table's cells in a paragraph) is theirs.
        QList<Piece> pieces;
    };

    // No segment for a text nested deeper than a browser builds its tree, nor for one whose
    // reading costs more than its length allows (see HtmlTree). Seconds for a big text:
    // call it off the window's thread.
    static QList<Segment> find(const QString &html);
    static QString tagDescription(const QString &html);
    // Each segment whose new text differs gets it, escaped as HTML, in place of its own text
    // in html (the text find was given): the first run takes the new text, the runs after it
    // are emptied, and the markup between them stays. newTexts holds one text per segment.
    // Sets changed to whether any segment changed.
    static QString writeBack(const QString &html, const QList<Segment> &segments, const QStringList &newTexts,
                             bool *changed);
    // Replaces character references as a browser does (the whole HTML5 table); an unknown
    // name stays as written.
    static QString decodeEntities(const QString &text);
};

} // namespace quillora
