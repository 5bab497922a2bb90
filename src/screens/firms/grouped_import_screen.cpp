/*
 * Sets up the multi-file import so that every chosen file's firms go into one group.
 */
#include "screens/firms/grouped_import_screen.h"

namespace quillora {

GroupedImportScreen::GroupedImportScreen(std::function<void()> onImportComplete, QWidget *parent)
    : MultiFileImportScreen(Mode::OneGroup, std::move(onImportComplete), parent)
{
}

} // namespace quillora
