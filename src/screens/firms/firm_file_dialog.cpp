/*
 * Chooses firm files through FileOpenDialog, titled for one file or for several, unless a test has
 * installed a picker in the file-level static.
 */
#include "screens/firms/firm_file_dialog.h"

#include "screens/common/file_open_dialog.h"

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

FirmFileDialog::Picker g_pickerForTesting;

} // namespace

void FirmFileDialog::setPickerForTesting(Picker picker) { g_pickerForTesting = std::move(picker); }

QCoro::Task<QStringList> FirmFileDialog::choose(QWidget *parent, bool multiple)
{
    // A non-empty picker takes over completely, and the platform dialog is not opened.
    if (g_pickerForTesting) {
        QStringList picked = co_await g_pickerForTesting(parent, multiple);
        co_return picked;
    }
    QStringList paths = co_await FileOpenDialog::choose(parent, multiple ? u"Выберите файлы"_s : u"Выберите файл"_s,
                                                        u"Таблицы фирм (*.xlsx *.xls *.csv)"_s, multiple);
    co_return paths;
}

} // namespace quillora
