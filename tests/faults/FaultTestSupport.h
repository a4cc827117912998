#pragma once

#include "faults/FaultRecord.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>

namespace pinwharf::test {

/// A private $XDG_DATA_HOME (on tmpfs when there is one: a kill loses no page cache, so it tests the same) or a
/// given folder.
inline std::unique_ptr<QTemporaryDir> makeFaultHome()
{
    const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    return std::make_unique<QTemporaryDir>(shm ? QStringLiteral("/dev/shm/pinwharf-faults-XXXXXX") : QString());
}

/// One driver process over the data of `home`, its lines handed to `onLine` as they come.
class DriverProcess {
public:
    DriverProcess(const QString& home, const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        m_process.setProcessEnvironment(environment);
        // A long campaign may run a copy, so that rebuilding meanwhile does not change it.
        m_process.setProgram(qEnvironmentVariable("PINWHARF_FAULT_DRIVER", QStringLiteral(PINWHARF_FAULT_DRIVER)));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        m_process.waitForStarted(10000);
    }
    ~DriverProcess() { kill(); }

    /// Reads what has arrived (waiting up to `timeoutMs` for more); each whole line goes to `onLine`.
    void pump(const std::function<void(const QByteArray&)>& onLine, int timeoutMs)
    {
        if (m_process.state() == QProcess::Running && !m_process.canReadLine())
            m_process.waitForReadyRead(timeoutMs);
        m_stderr += m_process.readAllStandardError();
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().chopped(1);
            m_lastLines.append(line);
            if (m_lastLines.size() > 4)
                m_lastLines.removeFirst();
            onLine(line);
        }
    }
    /// Pumps until `until` answers true for a line or `timeoutMs` has passed; false on timeout or exit.
    bool waitFor(const std::function<bool(const QByteArray&)>& until, const std::function<void(const QByteArray&)>& onLine,
                 int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        bool found = false;
        while (!found && !deadline.hasExpired()) {
            pump([&](const QByteArray& line) {
                onLine(line);
                found = found || until(line);
            }, int(std::min<qint64>(deadline.remainingTime(), 1000)));
            if (!found && m_process.state() != QProcess::Running && !m_process.canReadLine())
                break;
        }
        return found;
    }
    /// SIGKILL, then every whole line it had written.
    void kill(const std::function<void(const QByteArray&)>& onLine = {})
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(10000);
        }
        m_stderr += m_process.readAllStandardError();
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            if (onLine && line.endsWith('\n'))
                onLine(line.chopped(1));
        }
    }
    /// Closes stdin: a script driver then quits cleanly.
    bool finish(int timeoutMs = 30000)
    {
        m_process.closeWriteChannel();
        const bool finished = m_process.waitForFinished(timeoutMs);
        // Lines on stderr may still sit in the pipe when stdout's last line has been read.
        m_stderr += m_process.readAllStandardError();
        return finished && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    [[nodiscard]] const QByteArray& standardError() const { return m_stderr; }
    /// How it ended, for failure messages.
    [[nodiscard]] QByteArray status() const
    {
        return "state " + QByteArray::number(int(m_process.state())) + ", exit " + QByteArray::number(m_process.exitCode())
            + ", error " + m_process.errorString().toUtf8() + "\nlast lines:\n" + m_lastLines.join('\n') + '\n'
            + m_stderr;
    }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_stderr;
    QList<QByteArray> m_lastLines;
};

} // namespace pinwharf::test
