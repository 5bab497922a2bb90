#pragma once

#include "screens/common/signal_or_destroyed.h"

#include <QDialog>

namespace quillora {

// co_await DialogClosed(dialog): resumes with the dialog's result when it finishes, or with
// nothing when it is destroyed unfinished, as when its screen goes while it is open.
class DialogClosed : public SignalOrDestroyed<QDialog, int> {
public:
    explicit DialogClosed(QDialog *dialog) : SignalOrDestroyed(dialog, &QDialog::finished) {}
};

} // namespace quillora
