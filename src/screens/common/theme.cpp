/*
 * Gives the application its light look by overriding a set of palette roles with fixed colours and
 * then installing the style sheet read from the compiled-in resources. Both styleSheet() and
 * apply() call ensureResources() first, so the resource path resolves whichever of them runs
 * first. The colour getters build a fresh QColor on each call, and apply() reuses primary() for
 * highlight and link so those match the painted items.
 */
#include "screens/common/theme.h"

#include <QApplication>
#include <QFile>
#include <QPalette>

using namespace Qt::StringLiterals;

// Resources of a static library are only linked in when something refers to them.
static void initAssetResources() { Q_INIT_RESOURCE(assets); }

namespace quillora {

void Theme::ensureResources()
{
    static const bool done = [] {
        // Q_INIT_RESOURCE must be expanded outside any namespace, which is why it sits in a free
        // helper above.
        initAssetResources();
        return true;
    }();
    // The static initialiser runs once, even across threads; the flag is kept only to hold it.
    Q_UNUSED(done);
}

QString Theme::styleSheet()
{
    ensureResources();
    QFile file(u":/style/light.qss"_s);
    // An unreadable resource yields an empty string, which apply() then installs as no style sheet
    // at all.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void Theme::apply(QApplication &app)
{
    ensureResources();
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
    palette.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    palette.setColor(QPalette::WindowText, QColor(0x21, 0x21, 0x21));
    palette.setColor(QPalette::ButtonText, QColor(0x21, 0x21, 0x21));
    palette.setColor(QPalette::Highlight, primary());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, primary());
    app.setPalette(palette);
    app.setStyleSheet(styleSheet());
}

QColor Theme::primary() { return QColor(0x1e, 0x88, 0xe5); }
QColor Theme::success() { return QColor(0x43, 0xa0, 0x47); }
QColor Theme::warning() { return QColor(0xef, 0x6c, 0x00); }
QColor Theme::error() { return QColor(0xe5, 0x39, 0x35); }
QColor Theme::unchanged() { return QColor(0x75, 0x75, 0x75); }
QColor Theme::info() { return QColor(0x21, 0x96, 0xf3); }
QColor Theme::textSecondary() { return QColor(0x75, 0x75, 0x75); }

} // namespace quillora
