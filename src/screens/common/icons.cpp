/*
 * Turns an icon name into a drawn glyph from the embedded icon font. The name is looked up in a
 * code-point table that is built once; its code point becomes a one-character string, and that
 * string is painted by a small icon engine in the registered font. The font is sized to whatever
 * rectangle is being painted. Both icon() and pixmap() return null results when either the name or
 * the font is missing.
 */
#include "screens/common/icons.h"

#include "screens/common/theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The icons the application uses, for a build whose font package came without the style
// sheet that names every code point.
struct KnownIcon {
    const char *name;
    char32_t codepoint;
};
constexpr KnownIcon kKnownIcons[] = {
    {"add", 0xe145},          {"arrow_back", 0xe5c4},    {"attach_file", 0xe226},
    {"auto_awesome", 0xe65f}, {"block", 0xe14b},         {"business", 0xe0af},
    {"campaign", 0xef49},     {"check", 0xe5ca},         {"check_circle", 0xe86c},
    {"close", 0xe5cd},        {"cloud_sync", 0xeb5a},    {"content_copy", 0xe14d},
    {"dashboard", 0xe871},    {"delete", 0xe872},        {"description", 0xe873},
    {"do_not_disturb_on", 0xe644}, {"edit", 0xe3c9},     {"email", 0xe0be},
    {"error", 0xe000},        {"folder_open", 0xe2c8},   {"group", 0xe7ef},
    {"groups", 0xf233},       {"info", 0xe88e},          {"logout", 0xe9ba},
    {"mail", 0xe158},         {"pause", 0xe034},         {"person_search", 0xf106},
    {"play_arrow", 0xe037},   {"refresh", 0xe5d5},       {"save", 0xe161},
    {"search", 0xe8b6},       {"send", 0xe163},          {"settings", 0xe8b8},
    {"stop", 0xe047},         {"sync", 0xe627},          {"text_snippet", 0xf1c6},
    {"upload_file", 0xe9fc},  {"visibility", 0xe8f4},    {"warning", 0xe002},
};

const QHash<QString, char32_t> &codepointTable()
{
    // Built once, on first use. The fixed list goes in first; then each "name hex" line of the
    // codepoints resource is inserted, so a file entry replaces a fixed entry of the same name.
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> result;
        for (const KnownIcon &known : kKnownIcons)
            result.insert(QString::fromLatin1(known.name), known.codepoint);
        QFile file(u":/material_icons/codepoints"_s);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (const QByteArray &line : lines) {
                const QList<QByteArray> fields = line.trimmed().split(' ');
                // Blank lines, headers, and lines with extra fields are skipped. A value that
                // fails to parse or is 0 is also rejected, so 0 stays free to mean an unknown
                // name.
                if (fields.size() != 2)
                    continue;
                bool ok = false;
                const uint value = fields.at(1).toUInt(&ok, 16);
                if (ok && value > 0)
                    result.insert(QString::fromLatin1(fields.at(0)), value);
            }
        }
        return result;
    }();
    return table;
}

class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(QString glyph, QColor color) : m_glyph(std::move(glyph)), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        // The pixel size is the smaller side of the rect, at least 1. For example, a 24x16 rect
        // gives a 16 px glyph that fits, and an empty rect still gets a valid font.
        painter->setFont(Icons::font(qMax(1, qMin(rect.width(), rect.height()))));
        // Only Disabled mode changes the pen. Active and Selected modes, and either state, all
        // draw in the engine's own colour.
        painter->setPen(mode == QIcon::Disabled ? QColor(0xbd, 0xbd, 0xbd) : m_color);
        painter->drawText(rect, Qt::AlignCenter, m_glyph);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap holds size times scale device pixels but paints in logical coordinates. For
        // example, 16x16 at scale 2.0 gives a 32x32 pixmap with a 16 px logical glyph, which is
        // drawn with 32 device pixels.
        QPixmap result(size * scale);
        result.fill(Qt::transparent);
        result.setDevicePixelRatio(scale);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QIconEngine *clone() const override { return new GlyphIconEngine(m_glyph, m_color); }
    QString key() const override { return u"quillora-glyph"_s; }

private:
    QString m_glyph;
    QColor m_color;
};

} // namespace

QColor Icons::defaultColor() { return QColor(0x42, 0x42, 0x42); }

char32_t Icons::codepoint(const QString &name) { return codepointTable().value(name, 0); }

QString Icons::glyph(const QString &name)
{
    const char32_t point = codepoint(name);
    // The code point 0 marks an unknown name, so no glyph text is returned.
    if (point == 0)
        return {};
    return QString::fromUcs4(&point, 1);
}

QString Icons::fontFamily()
{
    // Registration happens once. If it fails, the id has no families, so the cached family stays
    // empty for the rest of the run.
    static const QString family = [] {
        Theme::ensureResources();
        const int id = QFontDatabase::addApplicationFont(u":/material_icons/MaterialIcons-Regular.ttf"_s);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QFont Icons::font(int pixelSize)
{
    QFont result(fontFamily());
    result.setPixelSize(pixelSize);
    // Without this, Qt could draw the code point from some other font that happens to have it,
    // instead of showing nothing.
    result.setStyleStrategy(QFont::NoFontMerging);
    return result;
}

QIcon Icons::icon(const QString &name, const QColor &color)
{
    const QString text = glyph(name);
    // Returning a null icon here means an engine is never made that would paint a glyph in a font
    // that is not the icon font.
    if (text.isEmpty() || fontFamily().isEmpty())
        return {};
    return QIcon(new GlyphIconEngine(text, color));
}

QPixmap Icons::pixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    const QIcon result = icon(name, color);
    if (result.isNull())
        return {};
    // Sized like scaledPixmap. For example, 24 px at a ratio of 1.5 gives 36x36 device pixels,
    // painted into a 24x24 logical rect.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&pixmap);
    result.paint(&painter, QRect(0, 0, pixelSize, pixelSize));
    return pixmap;
}

} // namespace quillora
