/*
 * Runs a Python helper script as a child process and waits for it to announce its listening port.
 * start stops any earlier process and launches the interpreter unbuffered with the script from the
 * support directory. It then reads standard output line by line until a READY line arrives, the
 * deadline passes or the process exits. stop terminates the process, kills it if needed and clears
 * the port, and the destructor calls stop.
 */
#include "peer_process.h"

#include <QDeadlineTimer>
#include <QDir>

PeerProcess::~PeerProcess() { stop(); }

QString PeerProcess::supportDir() { return QStringLiteral(QUILLORA_TEST_SUPPORT_DIR); }

// Another python3 earlier in PATH lacks Debian's modules (aiosmtpd, openpyxl).
QString PeerProcess::python() { return QStringLiteral("/usr/bin/python3"); }

bool PeerProcess::start(const QString &script, const QStringList &arguments, int timeoutMs)
{
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // -u keeps Python's output unbuffered, so the READY line reaches the pipe as soon as it is
    // printed.
    QStringList args{QStringLiteral("-u"), QDir(supportDir()).filePath(script)};
    args += arguments;
    m_process->start(python(), args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("could not start ") + script + QStringLiteral(": ") + m_process->errorString();
        return false;
    }
    // One deadline covers the whole wait for READY, separate from the start wait above.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // qMax keeps each wait at least 1 ms as the deadline runs out. A process that is no longer
        // running ends the loop at once.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process->state() != QProcess::Running)
                break;
            continue;
        }
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine().trimmed();
            if (line.startsWith("READY")) {
                // Takes the text after "READY " (six characters), so "READY 40123" gives port
                // 40123.
                m_port = line.mid(6).trimmed().toInt();
                return true;
            }
        }
    }
    // Standard error is read here because output and error are kept in separate channels.
    m_error = script + QStringLiteral(" did not get ready: ")
              + QString::fromUtf8(m_process->readAllStandardError());
    return false;
}

QByteArray PeerProcess::readOutput()
{
    if (!m_process)
        return {};
    // Waits up to 50 ms for new output, then returns whatever is buffered, possibly nothing.
    m_process->waitForReadyRead(50);
    return m_process->readAllStandardOutput();
}

void PeerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // kill follows only if the process has not exited within three seconds of terminate.
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
    m_port = 0;
}
