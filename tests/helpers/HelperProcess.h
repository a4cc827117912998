#pragma once

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <sys/stat.h>

namespace pinwharf::test {

/// The pinwharf_test_helper process, driven line by line over stdin/stdout.
class HelperProcess {
public:
    explicit HelperProcess(const QStringList& arguments)
    {
        m_process.setProgram(QStringLiteral(PINWHARF_TEST_HELPER));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~HelperProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// Waits (up to `timeoutMs`) for the next line the helper prints and tells whether it is `expected`.
    bool expectLine(const QByteArray& expected, int timeoutMs = 30000)
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(timeoutMs))
                return false;
        }
        return m_process.readLine().trimmed() == expected;
    }
    void send(const QByteArray& line) { m_process.write(line + '\n'); m_process.waitForBytesWritten(5000); }
    bool finishedCleanly(int timeoutMs = 30000)
    {
        return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

/// True when some flock(2) request on the file at `path` is waiting (a "->" entry in /proc/locks): the event a
/// test waits for instead of sleeping.
inline bool someoneWaitsForFlock(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inodeField = ':' + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains("->") && line.contains("FLOCK") && line.contains(inodeField))
            return true;
    return false;
}

} // namespace pinwharf::test
