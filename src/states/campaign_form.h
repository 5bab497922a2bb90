#pragma once

#include "models/campaign.h"
#include "models/email_group.h"

#include <QString>

#include <optional>

namespace quillora {

// The new-campaign form as the user filled it, its checks and the record it makes. Kept
// apart from the dialog so the rules can be checked without a window.
class CampaignForm {
public:
    // One message per field; empty where the field passed.
    struct Errors {
        QString name;
        QString emailTemplate;
        QString smtpServer;
        QString sendInterval;
        bool any() const;
    };

    QString name;
    std::optional<qint64> templateId;
    std::optional<qint64> smtpServerId;
    std::optional<qint64> emailGroupId; // none: every stored address
    QString intervalText = QStringLiteral("10");
    qint64 sendInterval = 10;

    // Takes the field's text; only a whole number above 0 changes sendInterval.
    void setIntervalText(const QString &text);
    // A whole number (optional sign, surrounding blanks allowed), or none.
    static std::optional<qint64> parseWholeNumber(const QString &text);

    // A name of blanks passes: only an empty name is refused.
    Errors validate() const;

    // The new record: status "waiting", zero counters, the id left to the store.
    Campaign toCampaign(qint64 totalEmails, const QString &createdAt) const;

    // A group's entry in the drop-down: name + " (" + member count + " адресов)".
    static QString groupLabel(const EmailGroup &group);
};

} // namespace quillora
