#pragma once

#include <QSyntaxHighlighter>

namespace quillora {

// Draws the spam words of a sending log in red and bold.
class SpamHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SpamHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;
};

} // namespace quillora
