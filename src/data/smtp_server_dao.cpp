/*
 * Forwards each SMTP server call to the shared record store inside a coroutine task. Reads
 * complete at once, while insert, update and delete await the store's own tasks.
 */
#include "data/smtp_server_dao.h"

namespace quillora {

QCoro::Task<QList<SmtpServer>> SmtpServerDao::getAllSmtpServers() { co_return m_store.getAllSmtpServers(); }
QCoro::Task<std::optional<SmtpServer>> SmtpServerDao::getSmtpServerById(qint64 id)
{
    co_return m_store.getSmtpServerById(id);
}
QCoro::Task<qint64> SmtpServerDao::insertSmtpServer(SmtpServer server) { co_return co_await m_store.insertSmtpServer(server); }
QCoro::Task<int> SmtpServerDao::updateSmtpServer(SmtpServer server)
{
    co_return co_await m_store.updateSmtpServer(std::move(server));
}
QCoro::Task<int> SmtpServerDao::deleteSmtpServer(qint64 id) { co_return co_await m_store.deleteSmtpServer(id); }

} // namespace quillora
