#pragma once

#include "models/email_group.h"
#include "models/email_template.h"
#include "models/smtp_server.h"
#include "states/campaign_form.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

class QComboBox;
class QLabel;

namespace quillora {

class BusyButton;
class FormField;

// "Создать кампанию": name, template, SMTP server, optional e-mail group and the interval.
// The fields are checked when "Создать" is pressed; a stored campaign is announced by
// campaignCreated() after the dialog has closed.
class CampaignCreationDialog : public QDialog {
    Q_OBJECT
public:
    CampaignCreationDialog(QList<EmailTemplate> templates, QList<SmtpServer> smtpServers, QList<EmailGroup> groups,
                           QWidget *parent = nullptr);

    const CampaignForm &form() const { return m_form; }
    QCoro::Task<void> createCampaign();

Q_SIGNALS:
    void campaignCreated();

private:
    void showErrors(const CampaignForm::Errors &errors);

    CampaignForm m_form;
    // The bar goes to this screen's window: the dialog is gone when the outcome is known.
    QPointer<QWidget> m_screen;
    bool m_creating = false;

    FormField *m_name = nullptr;
    QComboBox *m_template = nullptr;
    QComboBox *m_server = nullptr;
    QComboBox *m_group = nullptr;
    QLabel *m_templateError = nullptr;
    QLabel *m_serverError = nullptr;
    FormField *m_interval = nullptr;
    BusyButton *m_create = nullptr;
};

} // namespace quillora
