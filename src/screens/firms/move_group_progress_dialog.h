#pragma once

#include "models/firm_group.h"
#include "screens/firms/group_progress_dialog.h"

namespace quillora {

// Moves every firm of the source group into the target group, then the emptied source
// group is removed.
class MoveGroupProgressDialog : public GroupProgressDialog {
    Q_OBJECT
public:
    MoveGroupProgressDialog(FirmGroup source, FirmGroup target, FirmDao firmDao, QWidget *parent);

protected:
    QCoro::Task<void> runJob() override;

private:
    FirmGroup m_source;
    FirmGroup m_target;
    FirmDao m_firmDao;
};

} // namespace quillora
