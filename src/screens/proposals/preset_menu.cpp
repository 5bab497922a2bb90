/*
 * Entries added through addDangerAction carry a "danger" property. After the menu paints normally,
 * each visible marked entry is painted again over itself by the underlying style, with the error
 * colour in its palette. Other entries keep the style sheet's look.
 */
#include "screens/proposals/preset_menu.h"

#include "screens/common/theme.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

namespace quillora {

PresetMenu::PresetMenu(QWidget *parent) : QMenu(parent) {}

QAction *PresetMenu::addDangerAction(const QIcon &icon, const QString &text)
{
    QAction *action = addAction(icon, text);
    action->setProperty("danger", true);
    return action;
}

void PresetMenu::paintEvent(QPaintEvent *event)
{
    QMenu::paintEvent(event);
    QPainter painter(this);
    for (QAction *action : actions()) {
        if (!action->property("danger").toBool() || !action->isVisible())
            continue;
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        option.rect = actionGeometry(action);
        // A selected entry keeps its palette, so it is redrawn with the style's own highlighted
        // text colour rather than the error colour.
        if (!(option.state & QStyle::State_Selected)) {
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                option.palette.setColor(role, Theme::error());
        }
        painter.save();
        // The panel fill is drawn first to hide the text painted beneath. The clip keeps that fill
        // inside this one entry so neighbouring entries stay untouched.
        painter.setClipRect(option.rect);
        // Without the widget the style sheet has no rule to apply, so the palette above holds.
        QStyleOptionMenuItem panel = option;
        style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, nullptr);
        style()->drawControl(QStyle::CE_MenuItem, &option, &painter, nullptr);
        painter.restore();
    }
}

} // namespace quillora
