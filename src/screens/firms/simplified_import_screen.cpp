/*
 * Builds the multi-file import screen in the mode that gives each file its own group.
 */
#include "screens/firms/simplified_import_screen.h"

namespace quillora {

SimplifiedImportScreen::SimplifiedImportScreen(std::function<void()> onImportComplete, QWidget *parent)
    : MultiFileImportScreen(Mode::GroupPerFile, std::move(onImportComplete), parent)
{
}

} // namespace quillora
