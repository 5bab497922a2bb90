#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quillora {

// Icons from the Material icons font compiled into the application, asked for by their
// ligature names ("dashboard", "send", "text_snippet", …; the names of fonts.google.com).
// The icons are drawn from the font at whatever size is asked for, so they stay sharp at
// every size and device pixel ratio; a disabled button gets the icon in grey.
class Icons {
public:
    // The colour used when none is given (Material "grey 800").
    static QColor defaultColor();

    // A null icon when the font has no icon of that name.
    static QIcon icon(const QString &name, const QColor &color = defaultColor());
    static QPixmap pixmap(const QString &name, int pixelSize, const QColor &color = defaultColor(),
                          qreal devicePixelRatio = 1.0);

    // The font's code point for a name, 0 when unknown.
    static char32_t codepoint(const QString &name);
    // The one-character text that shows the icon in font(); empty when the name is unknown.
    static QString glyph(const QString &name);
    // The Material icons font at a pixel size, for labels that show a glyph directly.
    static QFont font(int pixelSize);
    // The family name the embedded font registered under; empty when it failed to load.
    static QString fontFamily();
};

} // namespace quillora
