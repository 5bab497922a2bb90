#pragma once

#include "screens/firms/multi_file_import_screen.h"

namespace quillora {

// Imports several firm files, each into a firm group named after the file (the file name
// without its extension): a group of exactly that name is reused, otherwise it is created.
class SimplifiedImportScreen : public MultiFileImportScreen {
    Q_OBJECT
public:
    explicit SimplifiedImportScreen(std::function<void()> onImportComplete, QWidget *parent = nullptr);
};

} // namespace quillora
