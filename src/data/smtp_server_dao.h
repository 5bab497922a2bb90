#pragma once

#include "models/smtp_server.h"
#include "data/store/local_storage_service.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace quillora {

// SMTP servers of the signed-in account; passwords come and go through the credential
// storage inside the record store.
class SmtpServerDao {
public:
    QCoro::Task<QList<SmtpServer>> getAllSmtpServers();
    QCoro::Task<std::optional<SmtpServer>> getSmtpServerById(qint64 id);
    QCoro::Task<qint64> insertSmtpServer(SmtpServer server);
    QCoro::Task<int> updateSmtpServer(SmtpServer server);
    QCoro::Task<int> deleteSmtpServer(qint64 id);

private:
    LocalStorageService &m_store = LocalStorageService::instance();
};

} // namespace quillora
