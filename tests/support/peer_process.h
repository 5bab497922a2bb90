#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A real network peer for a test: a Python script from tests/support started with Debian's
// Python, which prints "READY <port>" once it listens on 127.0.0.1. Stopped when destroyed.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts the script (a file name in tests/support) and waits for its READY line.
    // Returns false, with the reason in errorText(), when it does not come up.
    bool start(const QString &script, const QStringList &arguments = {}, int timeoutMs = 15000);
    void stop();

    int port() const { return m_port; }
    QString errorText() const { return m_error; }
    // Lines the peer printed after READY (its record of what it received).
    QByteArray readOutput();
    QProcess *process() const { return m_process.get(); }

    static QString supportDir();
    static QString python();

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
    QByteArray m_pending;
};
