#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>
#include <utility>

class QListView;
class QToolButton;

namespace quillora {

class FrameCoalescer;
class SendLogLinesModel;

// The log box of the sending screens: the heading "Логи" with a copy button, a divider and
// the lines newest first. Only the visible lines are laid out, and lines that come in within
// a frame go in as one batch, so a long run stays cheap.
// A screen may mark stretches of a line (start, length) to draw in bold red.
class SendLogPanel : public QFrame {
    Q_OBJECT
public:
    using Highlighter = std::function<QList<std::pair<qsizetype, qsizetype>>(const QString &line)>;

    explicit SendLogPanel(QWidget *parent = nullptr);

    void setHighlighter(Highlighter highlighter);
    // Lines oldest first, as the state keeps them.
    void setLines(const QStringList &lines);
    void appendLine(const QString &line);
    // Newest first, as shown; lines still waiting for their frame are shown first.
    QStringList shownLines() const;
    QToolButton *copyButton() const { return m_copy; }
    QListView *view() const { return m_view; }

Q_SIGNALS:
    void copyRequested();

private:
    QListView *m_view = nullptr;
    QToolButton *m_copy = nullptr;
    SendLogLinesModel *m_model = nullptr;
    QStringList m_pending;
    FrameCoalescer *m_batch = nullptr;

    void showPending();
};

} // namespace quillora
