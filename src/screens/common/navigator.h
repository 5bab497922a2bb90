#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <functional>

namespace quillora {

// The window's stack of screens: a screen pushed over the current one covers it until it is
// popped, and the screen below comes back unchanged. The navigator owns its screens; a popped
// screen is hidden at once and deleted on the next turn of the event loop, so a coroutine of
// the screen sees its QPointer cleared after its next co_await.
//
//     Navigator::of(this)->push(new SettingsScreen);          // from any widget of a screen
//     Navigator::popScreen(this);                             // the back arrow of that screen
//     Navigator::of(this)->push(dialogLike, [](const QVariant &result) { … });
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    // Called once when the pushed screen is popped: with the result given to pop, or a null
    // QVariant when it was left with the back arrow. Not called when setRoot() removes it.
    using ResultHandler = std::function<void(const QVariant &result)>;

    explicit Navigator(QWidget *parent = nullptr);

    // The navigator that holds the widget, nullptr when it is in none.
    static Navigator *of(const QWidget *widget);
    // Pops the screen that holds the widget when it is the top screen above the root.
    // False when the widget is in no navigator, or its screen is the root or not on top.
    static bool popScreen(const QWidget *widgetInScreen, const QVariant &result = {});

    void push(QWidget *screen, ResultHandler onPopped = {});
    // Pops the top screen; false at the root, which is never popped.
    bool pop(const QVariant &result = {});
    // Removes every screen and shows this one alone, leaving no way back.
    void setRoot(QWidget *screen);

    QWidget *top() const;
    QWidget *root() const;
    int depth() const { return static_cast<int>(m_screens.size()); }
    // The screen (a direct child of the stack) that holds the widget, nullptr when none.
    QWidget *screenOf(const QWidget *widget) const;

Q_SIGNALS:
    void topChanged(QWidget *screen);

private:
    struct Entry {
        QPointer<QWidget> screen;
        ResultHandler onPopped;
    };
    void discard(QWidget *screen);

    QList<Entry> m_screens;
};

} // namespace quillora
