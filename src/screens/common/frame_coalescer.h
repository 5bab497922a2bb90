#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quillora {

// Runs an update at most once per frame however often it is asked for: a run that reports
// every item (a hundred thousand skipped addresses) redraws its screen at the rate a person
// can see, not once per item. The first request after a quiet frame runs on the next turn of
// the event loop; later ones within the frame fold into one run at its end. A request is
// never lost: what was asked last is drawn at most a frame later.
class FrameCoalescer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrame{16};

    FrameCoalescer(std::function<void()> update, QObject *parent);

    void request();
    // Runs a pending update now (a screen about to be read, a run that ended).
    void flush();
    // Drops a pending update: the caller draws the same thing itself now.
    void cancel() { m_timer.stop(); }
    bool isPending() const { return m_timer.isActive(); }
    // How many times the update ran: for tests of the rate.
    int runs() const { return m_runs; }

private:
    void run();

    std::function<void()> m_update;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    int m_runs = 0;
};

} // namespace quillora
