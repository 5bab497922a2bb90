#pragma once

#include <QSet>
#include <QObject>

#include <optional>

namespace quillora {

// The campaign runs going in the process, by campaign. A run holds a claim on its campaign
// from before the campaign is written for it until its end-of-run steps are done; a second
// claim on the same campaign is refused, so two loops never send one list at once, whatever
// screen or object starts them. The screens also start no run while any run is going (a loop
// that was stopped keeps going until its next check), and a campaign stored "in_progress"
// that no claim here stands behind was left so by a closed or killed process.
class CampaignRuns : public QObject {
    Q_OBJECT
public:
    // Held for as long as one run of one campaign may write it; released when destroyed.
    class Claim {
    public:
        Claim() = default;
        Claim(Claim &&other) noexcept;
        Claim &operator=(Claim &&other) noexcept;
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;
        ~Claim();

        explicit operator bool() const { return m_held; }
        void release();

    private:
        friend class CampaignRuns;
        explicit Claim(std::optional<qint64> campaignId) : m_campaignId(campaignId), m_held(true) {}

        std::optional<qint64> m_campaignId;
        bool m_held = false;
    };

    static CampaignRuns &instance();

    int active() const { return m_active; }
    bool any() const { return m_active > 0; }
    bool isRunning(std::optional<qint64> campaignId) const;

    // An empty claim when a run of that campaign is held already. A campaign not stored yet
    // (no id) cannot collide with another and is always granted.
    Claim claim(std::optional<qint64> campaignId);

Q_SIGNALS:
    void changed();

private:
    CampaignRuns() = default;
    void release(std::optional<qint64> campaignId);

    int m_active = 0;
    QSet<qint64> m_campaigns;
};

} // namespace quillora
