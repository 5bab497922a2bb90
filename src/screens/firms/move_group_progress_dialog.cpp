/*
 * Runs the move of one group's firms into another as the job of a group progress dialog. Each
 * done/total step of FirmDao::moveFirmsToGroup becomes a 'Перемещено фирм: ' progress report.
 */
#include "screens/firms/move_group_progress_dialog.h"

#include "platform/app_error.h"

#include <QPointer>

namespace quillora {

using namespace Qt::StringLiterals;

MoveGroupProgressDialog::MoveGroupProgressDialog(FirmGroup source, FirmGroup target, FirmDao firmDao, QWidget *parent)
    : GroupProgressDialog(u"Перемещение фирм"_s, u"Подготовка к перемещению..."_s, parent),
      m_source(std::move(source)), m_target(std::move(target)), m_firmDao(firmDao)
{
    setObjectName(u"MoveGroupProgressDialog"_s);
}

QCoro::Task<void> MoveGroupProgressDialog::runJob()
{
    // Fails before any work is done when either group has no id.
    if (!m_source.id || !m_target.id)
        throw AppError(u"у группы нет идентификатора"_s);
    QPointer<MoveGroupProgressDialog> self(this);
    // Held in this frame: the job finishes safely even if the dialog is torn down.
    FirmDao firmDao = m_firmDao;
    // Reports that arrive after the dialog is destroyed are dropped through self.
    auto task = firmDao.moveFirmsToGroup(*m_source.id, *m_target.id, [self](int done, int total) {
        if (self)
            self->report(u"Перемещено фирм: "_s, done, total);
    });
    co_await std::move(task);
}

} // namespace quillora
