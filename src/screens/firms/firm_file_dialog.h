#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

class QWidget;

namespace quillora {

// The file-open dialog of the firm imports: XLSX, XLS and CSV firm lists, one file or several.
class FirmFileDialog {
public:
    // The chosen paths in the dialog's order; empty when the user cancelled.
    using Picker = std::function<QCoro::Task<QStringList>(QWidget *parent, bool multiple)>;

    static QCoro::Task<QStringList> choose(QWidget *parent, bool multiple);
    // Tests replace the platform's dialog; an empty picker restores it.
    static void setPickerForTesting(Picker picker);
};

} // namespace quillora
