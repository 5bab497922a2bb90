/*
 * Template requests are passed straight to the shared record store: reads return its result at
 * once, while insert, update and delete await the store's own asynchronous tasks and return what
 * those yield.
 */
#include "data/email_template_dao.h"

namespace quillora {

// Nothing is awaited here, so the task finishes as soon as it is first run.
QCoro::Task<QList<EmailTemplate>> EmailTemplateDao::getAllTemplates() { co_return m_store.getAllEmailTemplates(); }
QCoro::Task<std::optional<EmailTemplate>> EmailTemplateDao::getTemplateById(qint64 id)
{
    co_return m_store.getEmailTemplateById(id);
}
QCoro::Task<qint64> EmailTemplateDao::insertTemplate(EmailTemplate emailTemplate)
{
    co_return co_await m_store.insertEmailTemplate(emailTemplate);
}
QCoro::Task<int> EmailTemplateDao::updateTemplate(EmailTemplate emailTemplate)
{
    co_return co_await m_store.updateEmailTemplate(std::move(emailTemplate));
}
QCoro::Task<int> EmailTemplateDao::deleteTemplate(qint64 id) { co_return co_await m_store.deleteEmailTemplate(id); }

} // namespace quillora
