#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace quillora {

// The application's one light look: a Qt style sheet (assets/light.qss) and the colours the
// screens use where a style sheet cannot reach (painted items, coloured icons).
class Theme {
public:
    // Registers the compiled-in resources (assets and the icon font). Safe to call again;
    // every piece that reads a resource calls it, so tests need not.
    static void ensureResources();
    // Applies the style sheet, palette and font to the application.
    static void apply(QApplication &app);
    static QString styleSheet();

    static QColor primary();   // blue 600
    static QColor success();   // green 600
    static QColor warning();   // orange 800
    static QColor error();     // red 600
    static QColor unchanged(); // grey 600
    static QColor info();      // blue 500
    static QColor textSecondary();
};

} // namespace quillora
