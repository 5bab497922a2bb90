/*
 * Stores firms, firm groups and e-mail templates through the application's storage layer and
 * returns their ids. Each asynchronous write is finished with TestSupport::await, so a test can
 * read the record back straight after.
 */
#include "proposal_fixture.h"

#include "data/email_template_dao.h"
#include "data/firm_dao.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

using namespace Qt::StringLiterals;
using namespace quillora;

namespace ProposalFixture {

qint64 storedFirm(const QString &name, std::optional<qint64> groupId, std::optional<QString> proposal,
                  std::optional<QString> label)
{
    Firm firm;
    firm.name = name;
    firm.email = name + u"@example.ru"_s;
    firm.groupId = groupId;
    firm.commercialProposal = std::move(proposal);
    firm.proposalGeneratedBy = std::move(label);
    TestSupport::await(LocalStorageService::instance().insertFirm(firm));
    return *firm.id;
}

qint64 storedGroup(const QString &name)
{
    FirmGroup group;
    group.name = name;
    return TestSupport::await(FirmDao().createGroup(group));
}

qint64 storedTemplate(const QString &name, const QString &html)
{
    EmailTemplate entry;
    entry.name = name;
    entry.subject = u"Тема"_s;
    entry.htmlContent = html;
    return TestSupport::await(EmailTemplateDao().insertTemplate(entry));
}

Firm firmById(qint64 id) { return LocalStorageService::instance().getFirmById(id).value(); }

} // namespace ProposalFixture
