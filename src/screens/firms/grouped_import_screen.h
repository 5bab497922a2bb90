#pragma once

#include "screens/firms/multi_file_import_screen.h"

namespace quillora {

// Imports the firms of several files into one firm group, chosen from the stored groups or
// created on the screen.
class GroupedImportScreen : public MultiFileImportScreen {
    Q_OBJECT
public:
    explicit GroupedImportScreen(std::function<void()> onImportComplete, QWidget *parent = nullptr);
};

} // namespace quillora
