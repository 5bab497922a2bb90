#pragma once

#include "models/firm_group.h"
#include "screens/firms/group_progress_dialog.h"

namespace quillora {

// Removes every firm of the group and then the group.
class DeleteGroupProgressDialog : public GroupProgressDialog {
    Q_OBJECT
public:
    DeleteGroupProgressDialog(FirmGroup group, FirmDao firmDao, QWidget *parent);

protected:
    QCoro::Task<void> runJob() override;

private:
    FirmGroup m_group;
    FirmDao m_firmDao;
};

} // namespace quillora
