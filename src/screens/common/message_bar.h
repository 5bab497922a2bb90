#pragma once

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QProgressBar;
class QTimer;

namespace quillora {

class MessageBarStrip;

// The one short message bar at the bottom of the window. Any widget reaches it with
//     MessageBar::show(this, u"Шаблон успешно создан"_s, MessageBar::Kind::Success);
// The bar belongs to the top-level window that holds the widget; a dialog's messages go to
// the window the dialog belongs to, so a message shown as a dialog closes stays in view.
// A widget without such a window (a screen tested on its own) gets a bar of its own, made on
// first use. A new message replaces the one shown; each stays for its duration (4 s unless
// told) or until dismissed. Texts are always shown as plain text.
//
// The bar never lies on a control: it takes the window's shown MessageBarStrip (the page
// keeps that band free for it), or else a band the window makes at its bottom edge.
//
// Work that runs longer than a message (a pull from a server) registers itself with
// beginBusy(); until its endBusy() the bar keeps a busy indicator, and when a later message
// goes, the work's text comes back.
class MessageBar : public QFrame {
    Q_OBJECT
public:
    // Success: green, Warning: orange (also a refused request, a paused run), Error: red
    // (also a stopped run), Unchanged: grey (an edit that changed nothing), Info: blue,
    // Plain: the default dark bar.
    enum class Kind { Plain, Success, Warning, Error, Unchanged, Info };
    Q_ENUM(Kind)

    static constexpr int kDefaultDurationMs = 4000;

    struct Message {
        QString text;
        Kind kind = Kind::Plain;
        int durationMs = kDefaultDurationMs; // 0 or less: until dismissed or replaced
        bool busy = false;                   // a small busy indicator before the text
    };

    using QFrame::show;
    static MessageBar *show(QWidget *anyWidgetInWindow, const QString &text, Kind kind = Kind::Plain,
                            int durationMs = kDefaultDurationMs);
    // A message with a busy indicator, for a job whose end will replace or dismiss it.
    static MessageBar *showBusy(QWidget *anyWidgetInWindow, const QString &text, int durationMs);
    // Hides the bar of the widget's window, if it has one showing (back to the text of work
    // still running, if any).
    static void dismiss(QWidget *anyWidgetInWindow);

    // Shows the busy message and keeps a busy indicator until endBusy() with the same text.
    static MessageBar *beginBusy(QWidget *anyWidgetInWindow, const QString &text, int durationMs);
    // The work of that text has ended: its indicator goes, and its text if it is shown.
    static void endBusy(QWidget *anyWidgetInWindow, const QString &text);

    // The bar of the widget's window, made when there is none yet.
    static MessageBar *of(QWidget *anyWidgetInWindow);
    // The bar of the widget's window, or nullptr while none was ever shown there.
    static MessageBar *find(const QWidget *anyWidgetInWindow);

    explicit MessageBar(QWidget *window);

    void showMessage(const Message &message);
    void dismiss();
    bool isShowing() const;
    bool isBusy() const { return !m_busyWork.isEmpty(); }
    // Lays the bar (and the room it takes) out again; a strip that shows or hides asks this.
    void updatePlacement();
    // The last message shown (still readable after it was dismissed).
    Message current() const { return m_current; }
    // Every message shown on this bar, oldest first (the last 200).
    QList<Message> history() const { return m_history; }

Q_SIGNALS:
    void messageShown(const QString &text, quillora::MessageBar::Kind kind);
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QWidget *hostFor(const QWidget *widget);
    void place();
    void hideNow();
    void makeRoomAtHostBottom(int height);

    QLabel *m_label = nullptr;
    QProgressBar *m_busy = nullptr;
    QTimer *m_timer = nullptr;
    Message m_current;
    QList<Message> m_history;
    bool m_showing = false;
    QStringList m_busyWork;
    QPointer<MessageBarStrip> m_strip; // the strip that holds room for the bar
    QMargins m_hostMargins;            // the window's own margins, while a band is added
    int m_hostRoom = 0;
};

} // namespace quillora
