/*
 * Helpers the campaign list and the detail screen share: wrapped plain-text labels, names in
 * double quotes, and the pause and stop notices. A pause shows a warning bar and a stop shows an
 * error bar.
 */
#include "screens/campaigns/campaign_screen_parts.h"

#include "screens/common/message_bar.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace quillora {

QLabel *CampaignScreenParts::plainLabel(const QString &text, const QString &role)
{
    auto *label = new QLabel(text);
    // Plain text keeps a campaign name containing markup characters from being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}

// Spring becomes "Spring"; quotes inside the name are not escaped.
QString CampaignScreenParts::quoted(const QString &name) { return u"\""_s + name + u"\""_s; }

void CampaignScreenParts::showPaused(QWidget *screen, const QString &campaignName)
{
    MessageBar::show(screen, u"Кампания "_s + quoted(campaignName) + u" приостановлена"_s, MessageBar::Kind::Warning);
}

void CampaignScreenParts::showStopped(QWidget *screen, const QString &campaignName)
{
    MessageBar::show(screen, u"Кампания "_s + quoted(campaignName) + u" остановлена"_s, MessageBar::Kind::Error);
}

} // namespace quillora
