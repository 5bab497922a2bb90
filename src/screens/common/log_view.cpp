#include "screens/common/log_view.h"

#include "screens/common/frame_coalescer.h"

#include <algorithm>

#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace quillora {

LogView::LogView(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(u"LogView"_s);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_batch = new FrameCoalescer([this] { showPending(); }, this);

    // Appends and re-wrapping (a wrapped line laid out late, a wider window) move the scroll
    // range and value after the append returned: so the view remembers whether it follows the
    // end, which only the user's own scrolling changes, and keeps to the end until then.
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::actionTriggered, this,
            [this, bar](int) { m_following = bar->sliderPosition() >= bar->maximum(); });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (m_following && !m_keepingToEnd && !m_userKeys && value < bar->maximum())
            scrollToEnd();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int) {
        if (m_following)
            scrollToEnd();
    });
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    m_userKeys = true;
    QPlainTextEdit::keyPressEvent(event);
    m_userKeys = false;
    m_following = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void LogView::scrollToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    m_keepingToEnd = true;
    bar->setValue(bar->maximum());
    m_keepingToEnd = false;
}

void LogView::appendLine(const QString &line)
{
    m_lines.append(line);
    m_pending.append(line);
    m_batch->request();
}

void LogView::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    m_lines.append(lines);
    m_pending.append(lines);
    m_batch->request();
}

void LogView::showPending()
{
    if (m_pending.isEmpty())
        return;
    // A run that logs 100k lines in a second must not hand the document 100k lines in one
    // frame: that append alone held the window's thread for over 100 ms. Each frame takes as
    // many lines as the last append's pace says fit in the budget; the rest wait for the next.
    const qsizetype take = std::min(m_pending.size(), m_linesPerFrame);
    QElapsedTimer spent;
    spent.start();
    // appendPlainText never interprets markup, which matters for server and file texts.
    appendPlainText(take == m_pending.size() ? m_pending.join(u'\n') : m_pending.first(take).join(u'\n'));
    m_pending.remove(0, take);
    const qint64 micros = std::max<qint64>(1, spent.nsecsElapsed() / 1000);
    if (take >= kMinLinesPerFrame || micros > kAppendBudget.count())
        m_linesPerFrame = std::clamp<qsizetype>(
            std::min(qsizetype(double(take) * double(kAppendBudget.count()) / double(micros)), 2 * m_linesPerFrame),
            kMinLinesPerFrame, kMaxLinesPerFrame);
    if (m_following)
        scrollToEnd();
    if (!m_pending.isEmpty())
        m_batch->request();
}

void LogView::setLines(const QStringList &lines)
{
    m_pending.clear();
    m_lines = lines;
    setPlainText(lines.join(u'\n'));
    m_following = true;
    scrollToEnd();
}

void LogView::clearLines()
{
    m_pending.clear();
    m_lines.clear();
    clear();
    m_following = true;
}

void LogView::followEnd()
{
    m_following = true;
    scrollToEnd();
}

bool LogView::copyToClipboard() const
{
    if (m_lines.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(m_lines.join(u'\n'));
    return true;
}

QString LogView::stamped(const QString &stamp, const QString &message)
{
    return u"["_s + stamp + u"] "_s + message;
}

} // namespace quillora
