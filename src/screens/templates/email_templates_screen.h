#pragma once

#include "data/email_template_dao.h"
#include "models/email_template.h"
#include "screens/common/first_load.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QToolButton;

namespace quillora {

class CardListPage;
class TemplateEditDialog;

// The "Шаблоны" tab: the account's HTML e-mail templates as cards, with their details, create,
// edit and delete dialogs.
class EmailTemplatesScreen : public QWidget {
    Q_OBJECT

public:
    explicit EmailTemplatesScreen(QWidget *parent = nullptr);
    ~EmailTemplatesScreen() override;

    // True until the first load has ended, whether it succeeded or failed.
    bool isLoading() const { return m_firstLoad.isLoading(); }

    QCoro::Task<void> refreshTemplates();
    void showTemplateDetails(const EmailTemplate &emailTemplate);
    void showAddTemplateDialog();
    void showEditTemplateDialog(const EmailTemplate &emailTemplate);
    void confirmDeleteTemplate(const EmailTemplate &emailTemplate);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> fetchTemplates();
    QCoro::Task<void> createTemplate(TemplateEditDialog *dialog);
    QCoro::Task<void> updateTemplate(TemplateEditDialog *dialog, EmailTemplate original);
    QCoro::Task<void> deleteTemplate(EmailTemplate emailTemplate);
    void rebuild();
    void placeFloatingButton();
    void showMessage(const QString &text, bool success);

    QList<EmailTemplate> m_templates;
    FirstLoad m_firstLoad;

    CardListPage *m_body;
    QToolButton *m_addButton;
};

} // namespace quillora
