#pragma once

#include <QList>
#include <QString>

namespace quillora {

// Reads a proposal's HTML into the few blocks the preview shows: the title, the company
// information, the main section and, for the proposals screen, the unsubscribe and footer
// blocks; inside each block its headings, paragraphs, bulleted lists and leftover text,
// with links kept as runs. The model's markup is never handed to a rendering engine: the
// preview is rebuilt from these plain pieces only.
class ProposalPreviewParser {
public:
    // The two screens that show a preview differ in a few points: which blocks are shown,
    // the size of third-level headings and how text outside paragraphs and lists is read.
    enum class OptionSet { GroupScreen, ProposalsScreen };

    // Plain text when target is empty, else a link with its label.
    struct Run {
        QString text;
        QString target;
        bool isLink() const { return !target.isEmpty(); }
        bool operator==(const Run &) const = default;
    };
    using Line = QList<Run>;

    struct Element {
        enum class Kind { Heading, Paragraphs, List, Leftover };
        Kind kind = Kind::Leftover;
        // Heading text (tag-free) and its pixel size; for the others 16.
        QString heading;
        int fontSize = 16;
        // The lines of a paragraph group, the items of a list, or the one leftover paragraph.
        QList<Line> lines;
    };

    struct Box {
        enum class Kind { CompanyInfo, Main, Unsubscribe, Footer };
        Kind kind = Kind::Main;
        QList<Element> elements;
    };

    struct Content {
        QString title;
        QList<Box> boxes;
    };

    static QString defaultTitle();

    static Content parse(const QString &html, OptionSet options);
    // Headings first, then paragraph groups, then lists, then the leftover, whatever their
    // order in the text.
    static QList<Element> parseHtmlElements(const QString &html, OptionSet options);
    static Line buildInlineLinkSpans(const QString &text);
    static QString removeTags(const QString &text);
};

} // namespace quillora
