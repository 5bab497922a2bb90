#include "screens/firms/firm_file_dialog.h"

#include "screens/common/dialog_closed.h"

#include <QFileDialog>
#include <QPointer>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

FirmFileDialog::Picker g_pickerForTesting;

} // namespace

void FirmFileDialog::setPickerForTesting(Picker picker) { g_pickerForTesting = std::move(picker); }

QCoro::Task<QStringList> FirmFileDialog::choose(QWidget *parent, bool multiple)
{
    if (g_pickerForTesting) {
        QStringList picked = co_await g_pickerForTesting(parent, multiple);
        co_return picked;
    }
    // Not exec(): the window keeps redrawing while the dialog is open.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, multiple ? u"Выберите файлы"_s : u"Выберите файл"_s);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilter(u"Таблицы фирм (*.xlsx *.xls *.csv)"_s);
    dialog->open();
    const std::optional<int> result = co_await DialogClosed(dialog.data());
    QStringList paths;
    if (dialog) {
        if (result == QDialog::Accepted)
            paths = dialog->selectedFiles();
        dialog->deleteLater();
    }
    co_return paths;
}

} // namespace quillora
