#pragma once

#include <QAccessibleWidget>
#include <QWidgetList>

class QAbstractScrollArea;

namespace quillora {

// The accessibility interface of every plain scroll area of the application (a
// QAbstractScrollArea or QScrollArea that has no more specific interface of its own, such as
// the item views and text edits have). Qt's own interface for them indexes its child list
// without a bounds check, so an assistive tool asking for a child just past the end (which
// happens whenever a scroll bar hides between the tool's count and its request) ends the
// process. This one answers such a request with no child.
//
// install() puts its factory in front of Qt's: call it once the QApplication exists, where
// the application starts and where tests create windows.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QWidget *scrollArea);

    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

private:
    QAbstractScrollArea *scrollArea() const;
    // Viewport, the visible scroll bars' containers and corner widget, as Qt lists them.
    QWidgetList accessibleChildren() const;
};

} // namespace quillora
