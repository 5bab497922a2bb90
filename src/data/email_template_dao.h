#pragma once

#include "models/email_template.h"
#include "data/store/local_storage_service.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace quillora {

// E-mail templates of the signed-in account, kept by the record store.
class EmailTemplateDao {
public:
    QCoro::Task<QList<EmailTemplate>> getAllTemplates();
    QCoro::Task<std::optional<EmailTemplate>> getTemplateById(qint64 id);
    QCoro::Task<qint64> insertTemplate(EmailTemplate emailTemplate);
    QCoro::Task<int> updateTemplate(EmailTemplate emailTemplate);
    QCoro::Task<int> deleteTemplate(qint64 id);

private:
    LocalStorageService &m_store = LocalStorageService::instance();
};

} // namespace quillora
