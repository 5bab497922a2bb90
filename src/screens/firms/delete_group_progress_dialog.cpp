/*
 * Runs the deletion of one firm group as the job of a GroupProgressDialog, passing each progress
 * step of the DAO's delete to report.
 */
#include "screens/firms/delete_group_progress_dialog.h"

#include "platform/app_error.h"

#include <QPointer>

namespace quillora {

using namespace Qt::StringLiterals;

DeleteGroupProgressDialog::DeleteGroupProgressDialog(FirmGroup group, FirmDao firmDao, QWidget *parent)
    : GroupProgressDialog(u"Удаление группы"_s, u"Подготовка к удалению..."_s, parent), m_group(std::move(group)),
      m_firmDao(firmDao)
{
    setObjectName(u"DeleteGroupProgressDialog"_s);
}

QCoro::Task<void> DeleteGroupProgressDialog::runJob()
{
    // A group without an id cannot be addressed; the AppError ends the job before any DAO call.
    if (!m_group.id)
        throw AppError(u"у группы нет идентификатора"_s);
    QPointer<DeleteGroupProgressDialog> self(this);
    // Held in this frame: the job finishes safely even if the dialog is torn down.
    FirmDao firmDao = m_firmDao;
    auto task = firmDao.deleteGroupAndFirms(*m_group.id, [self](int done, int total) {
        // Progress that arrives after the dialog is gone is dropped.
        if (self)
            self->report(u"Удалено фирм: "_s, done, total);
    });
    co_await std::move(task);
}

} // namespace quillora
