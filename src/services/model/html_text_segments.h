#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillora {

// The text blocks of a proposal's HTML that the text editor lets the user reword without
// touching the markup around them. Finding them is one pass over the text, whatever the
// markup (an answer full of unclosed tags included).
class HtmlTextSegments {
public:
    struct Segment {
        QString tag;
        // The block's words as the user reads them: tags dropped, character references decoded.
        QString text;
        QString fullMatch;
        QString description;
        // Where the element and its content lie in the HTML the segment was found in.
        qsizetype start = 0;
        qsizetype contentStart = 0;
        qsizetype contentLength = 0;
    };

    static QList<Segment> find(const QString &html);
    static QString tagDescription(const QString &html);
    // Each segment whose new text differs gets its element's whole content replaced, at the
    // segment's own position in html (the text find was given), by the new text escaped as
    // HTML. newTexts holds one text per segment. Sets changed to whether any segment changed.
    static QString writeBack(const QString &html, const QList<Segment> &segments, const QStringList &newTexts,
                             bool *changed);
    // Replaces character references as a browser does (the whole HTML5 table); an unknown
    // name stays as written.
    static QString decodeEntities(const QString &text);
};

} // namespace quillora
