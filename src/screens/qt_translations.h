#pragma once

class QCoreApplication;
class QTranslator;

namespace quillora {

// Qt's own texts in Russian, so that its dialogs ("Look in:", "Open", "Cancel") match the
// rest of the interface. The catalogue is built into the application.
class QtTranslations {
public:
    // Installs the catalogue on the application, which owns the translator from then on;
    // returns it, or null when the catalogue cannot be read (Qt's texts then stay English).
    static QTranslator *install(QCoreApplication &application);
};

} // namespace quillora
