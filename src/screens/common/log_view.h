#pragma once

#include <chrono>

#include <QPlainTextEdit>
#include <QStringList>

namespace quillora {

class FrameCoalescer;

// The read-only, monospace log of a long job. Lines are kept as given (appendLine) and shown
// in one batch per frame (as many as fit in a few milliseconds; the rest in the frames after),
// so a job that logs a line per item costs one layout per frame, not
// one per line; lines() has every line at once. The view follows
// the end until the user scrolls up (and again once they scroll back to the bottom), and can be copied to the clipboard in
// one go. A screen that highlights words can install a QSyntaxHighlighter on document().
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);

    void appendLine(const QString &line);
    // Many lines at once cost about as much as one: for jobs that log in bursts.
    void appendLines(const QStringList &lines);
    void setLines(const QStringList &lines);
    void clearLines();
    QStringList lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }

    // Puts the lines, oldest first, joined by line feeds, on the clipboard. With no line it
    // leaves the clipboard alone and returns false, so the screen can say the log is empty.
    bool copyToClipboard() const;
    // Back to the end and following it, as if the user had scrolled there.
    void followEnd();

    // "[" + stamp + "] " + message: the shape of every log line.
    static QString stamped(const QString &stamp, const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void scrollToEnd();
    void showPending();

    // What one frame may spend handing lines to the document, and the pace it starts from:
    // with a run's slice of work and the redraw beside it, a frame stays under 20 ms. A line
    // costs some 5-10 us in a dialog's log, so the first frame takes 512 (2048 took 10 ms), and
    // the pace at most doubles from one frame to the next: one quick append is no promise.
    static constexpr std::chrono::microseconds kAppendBudget{4000};
    static constexpr qsizetype kMinLinesPerFrame = 256;
    static constexpr qsizetype kMaxLinesPerFrame = 200000;

    QStringList m_lines;
    QStringList m_pending;
    qsizetype m_linesPerFrame = 512;
    FrameCoalescer *m_batch = nullptr;
    bool m_following = true;
    bool m_keepingToEnd = false;
    bool m_userKeys = false;
};

} // namespace quillora
