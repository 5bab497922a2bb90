#include "screens/proposals/preset_menu.h"

#include "screens/common/theme.h"

#include <QStyleOptionMenuItem>

namespace quillora {

PresetMenu::PresetMenu(QWidget *parent) : QMenu(parent) {}

QAction *PresetMenu::addDangerAction(const QIcon &icon, const QString &text)
{
    QAction *action = addAction(icon, text);
    action->setProperty("danger", true);
    return action;
}

void PresetMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    if (action && action->property("danger").toBool()) {
        // Every role a style may draw an entry's text with; the highlighted text stays as
        // the style has it, so a selected entry keeps its contrast.
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            option->palette.setColor(role, Theme::error());
    }
}

} // namespace quillora
