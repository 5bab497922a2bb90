#pragma once

#include "services/campaigns/campaign_progress.h"

#include <QProgressBar>

class QVBoxLayout;

namespace quillora {

// The campaign screens' progress bar: a grey track, filled in blue, or in green once the
// campaign's rule says it is complete. The "complete" property tells the two apart.
class CampaignProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit CampaignProgressBar(QWidget *parent = nullptr);
    void setProgress(const CampaignProgress &progress);
    bool isComplete() const { return m_complete; }

    // The bar with the sent line and the counts line under it, as both screens show them.
    static void addWithLines(QVBoxLayout *layout, const CampaignProgress &progress, const QString &countsLine);

private:
    bool m_complete = false;
    bool m_styled = false;
};

} // namespace quillora
