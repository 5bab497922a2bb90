/*
 * Paints, in the theme's error colour and bold, each range that CampaignSender::spamRanges finds
 * in a block. The offsets are narrowed to int for setFormat. Qt calls highlightBlock for each
 * changed block of the attached document.
 */
#include "screens/campaigns/spam_highlighter.h"

#include "screens/common/theme.h"
#include "services/campaigns/campaign_sender.h"

#include <QTextCharFormat>

namespace quillora {

SpamHighlighter::SpamHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

void SpamHighlighter::highlightBlock(const QString &text)
{
    QTextCharFormat format;
    format.setForeground(Theme::error());
    format.setFontWeight(QFont::Bold);
    for (const CampaignSender::Range &range : CampaignSender::spamRanges(text))
        setFormat(static_cast<int>(range.start), static_cast<int>(range.length), format);
}

} // namespace quillora
