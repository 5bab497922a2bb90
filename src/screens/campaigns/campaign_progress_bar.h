#pragma once

#include "services/campaign_progress.h"

#include <QProgressBar>

namespace quillora {

// The campaign screens' progress bar: a grey track, filled in blue, or in green once the
// campaign's rule says it is complete. The "complete" property tells the two apart.
class CampaignProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit CampaignProgressBar(QWidget *parent = nullptr);
    void setProgress(const CampaignProgress &progress);
    bool isComplete() const { return m_complete; }

private:
    bool m_complete = false;
    bool m_styled = false;
};

} // namespace quillora
