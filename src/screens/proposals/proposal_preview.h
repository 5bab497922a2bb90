#pragma once

#include "screens/proposals/proposal_preview_parser.h"

#include <QScrollArea>
#include <QString>

class QLabel;
class QUrl;
class QVBoxLayout;

namespace quillora {

// The read-only preview of a proposal: a scrolling column of boxes (title, company
// information, main section and, for the proposals screen, unsubscribe and footer) built from
// the pieces ProposalPreviewParser finds. Only those plain pieces reach the labels, escaped,
// so a model's markup can run no script and load nothing. Links open in the external browser,
// and only for http, https and mailto. The widget sets no size of its own; its owner frames it.
class ProposalPreview : public QScrollArea {
    Q_OBJECT
public:
    using OptionSet = ProposalPreviewParser::OptionSet;

    explicit ProposalPreview(OptionSet options, QWidget *parent = nullptr);

    // A preview of the HTML, ready to be put into a dialog.
    static ProposalPreview *buildBeautifulPreview(const QString &html, OptionSet options, QWidget *parent = nullptr);

    // Rebuilds the column from the text; nothing of an earlier text is kept.
    void setHtml(const QString &html);
    OptionSet options() const { return m_options; }
    // True while the raw text is shown because the column could not be built.
    bool showsRawText() const { return m_raw; }
    // The title box's text.
    QString titleText() const;

    // Opens the target in the default browser when it is an absolute http, https or mailto
    // address; anything else only leaves a console line. Never throws.
    static void launchLink(const QString &target);
    static bool isLaunchable(const QUrl &url);

private:
    void buildColumn(const QString &html);
    void showRaw(const QString &html);
    QWidget *buildBox(const ProposalPreviewParser::Box &box);
    void addElement(QVBoxLayout *layout, const ProposalPreviewParser::Element &element, Qt::Alignment alignment);
    QLabel *richLabel(const ProposalPreviewParser::Line &runs, int lineHeightPercent, Qt::Alignment alignment);

    OptionSet m_options;
    QLabel *m_title = nullptr;
    bool m_raw = false;
};

} // namespace quillora
