#include "screens/common/scroll_area_accessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QAccessibleInterface *scrollAreaFactory(const QString &className, QObject *object)
{
    // Only at the class names Qt's widget factory answers with its scroll area interface:
    // a subclass with an interface of its own (a list, a text edit) meets that name first.
    if (className != "QAbstractScrollArea"_L1 && className != "QScrollArea"_L1)
        return nullptr;
    auto *widget = qobject_cast<QAbstractScrollArea *>(object);
    return widget == nullptr ? nullptr : new ScrollAreaAccessible(widget);
}

} // namespace

ScrollAreaAccessible::ScrollAreaAccessible(QWidget *scrollArea) : QAccessibleWidget(scrollArea, QAccessible::Client) {}

void ScrollAreaAccessible::install()
{
    // Factories installed last are asked first; Qt's widget factory is installed while the
    // QApplication is made, so this one goes (back) to the end of the list.
    QAccessible::removeFactory(scrollAreaFactory);
    QAccessible::installFactory(scrollAreaFactory);
}

QAbstractScrollArea *ScrollAreaAccessible::scrollArea() const
{
    return static_cast<QAbstractScrollArea *>(object());
}

QWidgetList ScrollAreaAccessible::accessibleChildren() const
{
    QWidgetList children;
    QAbstractScrollArea *area = scrollArea();
    if (QWidget *viewport = area->viewport())
        children.append(viewport);
    QScrollBar *horizontal = area->horizontalScrollBar();
    if (horizontal != nullptr && horizontal->isVisible() && horizontal->parentWidget() != nullptr)
        children.append(horizontal->parentWidget());
    QScrollBar *vertical = area->verticalScrollBar();
    if (vertical != nullptr && vertical->isVisible() && vertical->parentWidget() != nullptr)
        children.append(vertical->parentWidget());
    QWidget *corner = area->cornerWidget();
    if (corner != nullptr && corner->isVisible())
        children.append(corner);
    return children;
}

int ScrollAreaAccessible::childCount() const { return static_cast<int>(accessibleChildren().size()); }

QAccessibleInterface *ScrollAreaAccessible::child(int index) const
{
    const QWidgetList children = accessibleChildren();
    if (index < 0 || index >= children.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (child == nullptr || child->object() == nullptr)
        return -1;
    return static_cast<int>(accessibleChildren().indexOf(qobject_cast<QWidget *>(child->object())));
}

} // namespace quillora
