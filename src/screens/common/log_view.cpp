#include "screens/common/log_view.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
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
}

void LogView::appendLine(const QString &line)
{
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    m_lines.append(line);
    // appendPlainText never interprets markup, which matters for server and file texts.
    appendPlainText(line);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void LogView::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    m_lines.append(lines);
    appendPlainText(lines.join(u'\n'));
    if (atEnd)
        bar->setValue(bar->maximum());
}

void LogView::setLines(const QStringList &lines)
{
    m_lines = lines;
    setPlainText(lines.join(u'\n'));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::clearLines()
{
    m_lines.clear();
    clear();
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
