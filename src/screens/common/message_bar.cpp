/*
 * Finds or makes the one message bar of a window's outermost top-level window, then shows it,
 * times it out, dismisses it and places it. The static helpers turn any widget into that host
 * (hostFor), look up its bar among the host's direct children (find) or create one (of), and then
 * call showMessage. A single-shot timer calls dismiss when a message's duration runs out. Busy
 * work is a list of texts that beginBusy, endBusy and dismiss share: while the list is not empty,
 * the indicator stays and the newest work's text comes back when a message goes. place() runs
 * after every show or hide and on the host's resizes, and reserves room either in the first
 * visible MessageBarStrip or as an extra bottom margin on the host.
 */
#include "screens/common/message_bar.h"

#include "screens/common/message_bar_strip.h"
#include "screens/common/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Gap in pixels between the bar and the window's sides, and above and below the bar inside the
// room it reserves.
constexpr int kMargin = 12;
constexpr int kHistoryLimit = 200;

// Maps a kind to its bar colour; Plain, and any value outside the enum, falls through to a fixed
// dark colour.
QColor background(MessageBar::Kind kind)
{
    switch (kind) {
    case MessageBar::Kind::Success:
        return Theme::success();
    case MessageBar::Kind::Warning:
        return Theme::warning();
    case MessageBar::Kind::Error:
        return Theme::error();
    case MessageBar::Kind::Unchanged:
        return Theme::unchanged();
    case MessageBar::Kind::Info:
        return Theme::info();
    case MessageBar::Kind::Plain:
        break;
    }
    return QColor(0x32, 0x32, 0x32);
}

} // namespace

QWidget *MessageBar::hostFor(const QWidget *widget)
{
    if (widget == nullptr)
        return nullptr;
    // window() stops at a dialog, which is a window with a parent; the loop climbs through each
    // owner to a window with no parent, so a dialog's messages land in its main window.
    QWidget *window = widget->window();
    while (window->parentWidget() != nullptr)
        window = window->parentWidget()->window();
    return window;
}

MessageBar *MessageBar::find(const QWidget *anyWidgetInWindow)
{
    QWidget *host = hostFor(anyWidgetInWindow);
    if (host == nullptr)
        return nullptr;
    // Only direct children count, and those are the bars that of() creates with the host as
    // parent.
    return host->findChild<MessageBar *>(QString(), Qt::FindDirectChildrenOnly);
}

MessageBar *MessageBar::of(QWidget *anyWidgetInWindow)
{
    if (MessageBar *bar = find(anyWidgetInWindow))
        return bar;
    QWidget *host = hostFor(anyWidgetInWindow);
    return host == nullptr ? nullptr : new MessageBar(host);
}

MessageBar *MessageBar::show(QWidget *anyWidgetInWindow, const QString &text, Kind kind, int durationMs)
{
    MessageBar *bar = of(anyWidgetInWindow);
    if (bar != nullptr)
        bar->showMessage({text, kind, durationMs, false});
    return bar;
}

MessageBar *MessageBar::showBusy(QWidget *anyWidgetInWindow, const QString &text, int durationMs)
{
    MessageBar *bar = of(anyWidgetInWindow);
    if (bar != nullptr)
        bar->showMessage({text, Kind::Plain, durationMs, true});
    return bar;
}

void MessageBar::dismiss(QWidget *anyWidgetInWindow)
{
    if (MessageBar *bar = find(anyWidgetInWindow))
        bar->dismiss();
}

MessageBar *MessageBar::beginBusy(QWidget *anyWidgetInWindow, const QString &text, int durationMs)
{
    MessageBar *bar = of(anyWidgetInWindow);
    if (bar != nullptr) {
        // Each call adds an entry, even for a text already listed; endBusy removes one entry per
        // call, so matched begin and end pairs balance.
        bar->m_busyWork.append(text);
        bar->showMessage({text, Kind::Plain, durationMs, true});
    }
    return bar;
}

void MessageBar::endBusy(QWidget *anyWidgetInWindow, const QString &text)
{
    MessageBar *bar = find(anyWidgetInWindow);
    // A text that was never begun, or has already ended, changes nothing.
    if (bar == nullptr || !bar->m_busyWork.removeOne(text))
        return;
    // When the ended work's own text is on screen, it gives way to the newest remaining work's
    // text with no timeout, or the bar hides; otherwise the shown message stays and only the
    // indicator is recomputed.
    if (bar->m_showing && bar->m_current.busy && bar->m_current.text == text) {
        if (bar->m_busyWork.isEmpty())
            bar->hideNow();
        else
            bar->showMessage({bar->m_busyWork.constLast(), Kind::Plain, 0, true});
        return;
    }
    bar->m_busy->setVisible(bar->m_current.busy || !bar->m_busyWork.isEmpty());
}

MessageBar::MessageBar(QWidget *window) : QFrame(window)
{
    setObjectName(u"MessageBar"_s);
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    m_busy = new QProgressBar(this);
    // A 0..0 range makes the progress bar an indeterminate busy indicator.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 6);
    m_busy->hide();
    layout->addWidget(m_busy, 0, Qt::AlignVCenter);
    m_label = new QLabel(this);
    m_label->setObjectName(u"MessageBarText"_s);
    // Messages quote server answers and file contents: never let them be read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_label, 1);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // Expiry goes through dismiss(), so a timed message hides only when no busy work is left.
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&MessageBar::dismiss));
    // Watching the window lets the bar re-place itself on resizes and stay above children added
    // later.
    window->installEventFilter(this);
    QFrame::hide();
}

void MessageBar::showMessage(const Message &message)
{
    m_current = message;
    m_history.append(message);
    if (m_history.size() > kHistoryLimit)
        m_history.removeFirst();
    m_label->setText(message.text);
    m_busy->setVisible(message.busy || !m_busyWork.isEmpty());
    const QColor colour = background(message.kind);
    setStyleSheet(u"QFrame#MessageBar { background-color: %1; border-radius: 4px; }"
                  " QLabel#MessageBarText { color: white; font-size: 14px; background: transparent; }"_s
                      .arg(colour.name()));
    // Set before place(), which reserves room only while the bar is showing.
    m_showing = true;
    place();
    QFrame::show();
    raise();
    if (message.durationMs > 0)
        m_timer->start(message.durationMs);
    else
        m_timer->stop();
    Q_EMIT messageShown(message.text, message.kind);
}

void MessageBar::dismiss()
{
    m_timer->stop();
    if (!m_busyWork.isEmpty()) {
        // Work still runs: its text stays (or comes back) until the work ends.
        if (!(m_showing && m_current.busy && m_current.text == m_busyWork.constLast()))
            showMessage({m_busyWork.constLast(), Kind::Plain, 0, true});
        return;
    }
    hideNow();
}

void MessageBar::hideNow()
{
    m_timer->stop();
    if (!m_showing)
        return;
    m_showing = false;
    QFrame::hide();
    // With m_showing false, place() hands the reserved room back: the strip goes to 0 and the
    // host's bottom margin is restored.
    place();
    Q_EMIT dismissed();
}

void MessageBar::updatePlacement() { place(); }

bool MessageBar::isShowing() const { return m_showing; }

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && m_showing
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    // A child added to the window stacks above the existing ones, so the bar is raised again.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && m_showing)
        raise();
    return QFrame::eventFilter(watched, event);
}

void MessageBar::place()
{
    QWidget *host = parentWidget();
    if (host == nullptr)
        return;
    MessageBarStrip *strip = nullptr;
    if (m_showing) {
        // findChildren searches the whole host tree and the first strip visible to the host wins;
        // no strip is looked for while the bar is hidden, so hiding releases any strip.
        const QList<MessageBarStrip *> strips = host->findChildren<MessageBarStrip *>();
        for (MessageBarStrip *candidate : strips) {
            if (candidate->isVisibleTo(host)) {
                strip = candidate;
                break;
            }
        }
    }
    // Example: an 800 px wide host gives a 776 px bar; a bar 44 px tall makes room = 44 + 24 = 68
    // px.
    const int width = qMax(120, host->width() - 2 * kMargin);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : sizeHint().height();
    const int room = m_showing ? height + 2 * kMargin : 0;
    // A strip used before and not chosen now gives its room back.
    if (m_strip != nullptr && m_strip != strip)
        m_strip->reserve(0);
    m_strip = strip;
    int top = 0;
    if (strip != nullptr) {
        // The strip and the bottom band are exclusive: using a strip removes any band.
        makeRoomAtHostBottom(0);
        strip->reserve(room);
        top = strip->mapTo(host, QPoint(0, 0)).y();
    } else {
        makeRoomAtHostBottom(room);
        // In the band case the bar sits in the band, just above the host's own bottom margin.
        top = host->height() - m_hostMargins.bottom() - room;
    }
    if (m_showing)
        setGeometry(kMargin, qMax(0, top + kMargin), width, height);
}

void MessageBar::makeRoomAtHostBottom(int height)
{
    QWidget *host = parentWidget();
    if (height == m_hostRoom)
        return;
    // The original margins are saved only while no band is in place, so a margin that already
    // includes the band is never saved as the host's own.
    if (m_hostRoom == 0)
        m_hostMargins = host->contentsMargins();
    m_hostRoom = height;
    host->setContentsMargins(m_hostMargins + QMargins(0, 0, 0, height));
    // Activating now lays the window out with the new margin before setGeometry, rather than on a
    // later turn of the event loop.
    if (host->layout() != nullptr)
        host->layout()->activate();
}

} // namespace quillora
