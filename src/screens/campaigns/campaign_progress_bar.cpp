/*
 * Draws campaign progress as a thin bar on a 0..1000 scale and, for the screens, stacks it with a
 * sent line and a counts line under it. The value is updated on every call. The style sheet is
 * rebuilt only when completeness changes, which switches the fill colour.
 */
#include "screens/campaigns/campaign_progress_bar.h"

#include "screens/common/theme.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// A 1000-step scale shows a tenth of a percent: a ratio of 0.4567 becomes lround(456.7) = 457.
constexpr int kSteps = 1000;

QLabel *secondaryLine(const QString &text, const QString &role)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("role", role);
    label->setProperty("secondary", true);
    return label;
}

} // namespace

CampaignProgressBar::CampaignProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setObjectName(u"campaignProgress"_s);
    setRange(0, kSteps);
    setTextVisible(false);
    setFixedHeight(8);
    // Applying empty progress here sets the first style, because m_styled is still false.
    setProgress({});
}

void CampaignProgressBar::setProgress(const CampaignProgress &progress)
{
    setValue(static_cast<int>(std::lround(progress.ratio * kSteps)));
    // Repeated calls with the same completeness return here, so per-frame updates do not reapply
    // the style sheet.
    if (m_styled && progress.complete == m_complete)
        return;
    m_styled = true;
    m_complete = progress.complete;
    setProperty("complete", m_complete);
    const QColor fill = m_complete ? Theme::success() : Theme::primary();
    setStyleSheet(u"QProgressBar { background-color: #E0E0E0; border: none; border-radius: 4px; max-height: 8px; }"
                  u"QProgressBar::chunk { background-color: %1; border-radius: 4px; }"_s.arg(fill.name()));
}

void CampaignProgressBar::addWithLines(QVBoxLayout *layout, const CampaignProgress &progress,
                                       const QString &countsLine)
{
    auto *bar = new CampaignProgressBar;
    bar->setProgress(progress);
    layout->addWidget(bar);
    layout->addWidget(secondaryLine(progress.sentLine, u"sentLine"_s));
    layout->addWidget(secondaryLine(countsLine, u"countsLine"_s));
}

} // namespace quillora
