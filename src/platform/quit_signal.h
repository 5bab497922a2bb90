#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillora {

// Turns SIGTERM, which a system shutdown or a service manager sends, into a quit of the
// application through its event loop, so that everything a quit does (the record store
// writing what is not yet on disk) runs instead of the process being cut off. The handler
// only writes a byte to a pipe; the quit happens when the event loop reads it. One object
// per process; elsewhere than on Unix it does nothing (Windows ends a session through the
// application's session manager instead).
class QuitSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitSignal(QObject *parent = nullptr);
    ~QuitSignal() override;

    QuitSignal(const QuitSignal &) = delete;
    QuitSignal &operator=(const QuitSignal &) = delete;

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quillora
