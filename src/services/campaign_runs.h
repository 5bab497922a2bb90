#pragma once

#include <QObject>

namespace quillora {

// How many campaign runs are going in the process. The list and the detail screen each start
// runs of the same campaigns; a loop that was stopped keeps going until its next check, so a
// screen must wait for every run to end, not only its own, or two loops would send the same
// list at once.
class CampaignRuns : public QObject {
    Q_OBJECT
public:
    static CampaignRuns &instance();

    int active() const { return m_active; }
    bool any() const { return m_active > 0; }

    void begin();
    void end();

Q_SIGNALS:
    void changed();

private:
    CampaignRuns() = default;
    int m_active = 0;
};

} // namespace quillora
