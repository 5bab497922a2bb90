/*
 * Keeps a list of screen entries in step with the stacked widget's pages: push appends and shows,
 * pop removes the top and runs its handler, and setRoot replaces everything. Entries hold
 * QPointers, so a screen deleted elsewhere reads as null from top() and root(). Both pop and
 * setRoot remove screens through discard, which hides them and defers their deletion.
 */
#include "screens/common/navigator.h"

namespace quillora {

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("Navigator"));
}

Navigator *Navigator::of(const QWidget *widget)
{
    // The walk starts at the parent, so a Navigator given itself finds the one that encloses it,
    // not itself.
    for (QWidget *w = widget == nullptr ? nullptr : widget->parentWidget(); w != nullptr;
         w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

bool Navigator::popScreen(const QWidget *widgetInScreen, const QVariant &result)
{
    Navigator *navigator = of(widgetInScreen);
    if (navigator == nullptr || navigator->depth() < 2)
        return false;
    // Only the top screen may pop itself; a widget of a covered screen, or one outside this stack
    // (screenOf returns null), is refused.
    if (navigator->screenOf(widgetInScreen) != navigator->top())
        return false;
    return navigator->pop(result);
}

QWidget *Navigator::screenOf(const QWidget *widget) const
{
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->parentWidget() == this)
            return const_cast<QWidget *>(w);
    }
    return nullptr;
}

void Navigator::push(QWidget *screen, ResultHandler onPopped)
{
    if (screen == nullptr)
        return;
    m_screens.append(Entry{screen, std::move(onPopped)});
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    Q_EMIT topChanged(screen);
}

bool Navigator::pop(const QVariant &result)
{
    if (m_screens.size() < 2)
        return false;
    Entry entry = m_screens.takeLast();
    // The entry is taken off first, so top() already names the screen below, and that screen is
    // shown before the old one goes.
    if (QWidget *below = top())
        setCurrentWidget(below);
    discard(entry.screen);
    Q_EMIT topChanged(top());
    // The handler runs last, after topChanged, so it sees the stack settled and may push again.
    if (entry.onPopped)
        entry.onPopped(result);
    return true;
}

void Navigator::setRoot(QWidget *screen)
{
    // The new root is added before the old screens are discarded, so the stack never sits empty;
    // the old entries' handlers are dropped without being called.
    const QList<Entry> old = std::exchange(m_screens, {});
    if (screen != nullptr) {
        m_screens.append(Entry{screen, {}});
        addWidget(screen);
        setCurrentWidget(screen);
    }
    for (const Entry &entry : old)
        discard(entry.screen);
    Q_EMIT topChanged(screen);
}

QWidget *Navigator::top() const { return m_screens.isEmpty() ? nullptr : m_screens.last().screen.data(); }

QWidget *Navigator::root() const { return m_screens.isEmpty() ? nullptr : m_screens.first().screen.data(); }

void Navigator::discard(QWidget *screen)
{
    if (screen == nullptr)
        return;
    removeWidget(screen);
    screen->hide();
    // The screen may be the sender of the click that popped it.
    screen->deleteLater();
}

} // namespace quillora
