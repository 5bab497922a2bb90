/*
 * Holds the rules of the new-campaign form. The interval field keeps two values: its raw text,
 * which validate() checks, and the last whole number above zero it held, which toCampaign()
 * copies. validate() fills one message for each failing field, and Errors::any() reports whether
 * any message was filled.
 */
#include "states/campaign_form.h"

using namespace Qt::StringLiterals;

namespace quillora {

bool CampaignForm::Errors::any() const
{
    return !name.isEmpty() || !emailTemplate.isEmpty() || !smtpServer.isEmpty() || !sendInterval.isEmpty();
}

void CampaignForm::setIntervalText(const QString &text)
{
    intervalText = text;
    // Text such as "abc", "0" or "-3" leaves sendInterval at its previous value, but intervalText
    // still changes, so validate() reports the bad text.
    const std::optional<qint64> value = parseWholeNumber(text);
    if (value && *value > 0)
        sendInterval = *value;
}

std::optional<qint64> CampaignForm::parseWholeNumber(const QString &text)
{
    bool ok = false;
    // toLongLong refuses a fraction or digits beyond the qint64 range, so "2.5" gives none, while
    // " 15 " gives 15 after trimming.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

CampaignForm::Errors CampaignForm::validate() const
{
    Errors errors;
    if (name.isEmpty())
        errors.name = u"Название кампании обязательно"_s;
    if (!templateId)
        errors.emailTemplate = u"Выберите шаблон письма"_s;
    if (!smtpServerId)
        errors.smtpServer = u"Выберите SMTP сервер"_s;
    if (intervalText.isEmpty()) {
        errors.sendInterval = u"Интервал отправки обязателен"_s;
    } else {
        const std::optional<qint64> value = parseWholeNumber(intervalText);
        if (!value || *value < 1)
            errors.sendInterval = u"Интервал должен быть положительным числом"_s;
    }
    return errors;
}

Campaign CampaignForm::toCampaign(qint64 totalEmails, const QString &createdAt) const
{
    Campaign campaign;
    campaign.name = name;
    // An unset template or server id becomes 0 here, and validate() reports both as missing.
    campaign.templateId = templateId.value_or(0);
    campaign.smtpServerId = smtpServerId.value_or(0);
    campaign.emailGroupId = emailGroupId;
    campaign.status = u"waiting"_s;
    campaign.totalEmails = totalEmails;
    campaign.sendInterval = sendInterval;
    campaign.createdAt = createdAt;
    campaign.sentCount = 0;
    campaign.failedCount = 0;
    campaign.skippedCount = 0;
    return campaign;
}

QString CampaignForm::groupLabel(const EmailGroup &group)
{
    // A group without a count shows 0, e.g. name "Клиенты" gives "Клиенты (0 адресов)".
    return group.name + u" ("_s + QString::number(group.emailCount.value_or(0)) + u" адресов)"_s;
}

} // namespace quillora
