#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quillora {

// Finds where an element of an HTML text ends by counting the elements of the same name
// nested in it, so that a block holding blocks of its own is taken whole. Comments are
// passed over; the text is never rewritten. One pass from the element's start.
class HtmlElementScanner {
public:
    struct Range {
        qsizetype start = 0;        // the "<" of the opening tag
        qsizetype contentStart = 0; // just after the opening tag
        qsizetype contentEnd = 0;   // the "<" of the matching closing tag
        qsizetype end = 0;          // just after the closing tag
        QStringView contentOf(const QString &html) const
        {
            return QStringView(html).sliced(contentStart, contentEnd - contentStart);
        }
    };

    // The element whose opening tag starts at start; none when the text there is no opening
    // tag of that name or the element is never closed.
    static std::optional<Range> element(const QString &html, qsizetype start, QStringView name);
    // The first element at or after from whose opening tag is exactly openingTag (as in
    // u"<div class=\"section\">"), taken whole.
    static std::optional<Range> find(const QString &html, QStringView openingTag, qsizetype from = 0);
    // The first element of that name (any attributes, any case) at or after from.
    static std::optional<Range> findByName(const QString &html, QStringView name, qsizetype from = 0);
    // The text with every "<…>" replaced by replacement; a "<" with no ">" after it stays as
    // text, as the rest of the line.
    static QString stripTags(QStringView text, QStringView replacement = {});
};

} // namespace quillora
