#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quillora {

// The text blocks of a proposal's HTML that the text editor lets the user reword without
// touching the markup around them.
class HtmlTextSegments {
public:
    struct Segment {
        QString tag;
        QString text;
        QString fullMatch;
        QString description;
    };

    static QList<Segment> find(const QString &html);
    static QString tagDescription(const QString &html);
    // Each segment whose new text differs is put back in place of the first occurrence of its
    // element; the new text replaces the element's whole content. newTexts holds one text per
    // segment. Sets changed to whether any segment changed.
    static QString writeBack(const QString &html, const QList<Segment> &segments, const QStringList &newTexts,
                             bool *changed);
};

} // namespace quillora
