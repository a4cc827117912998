/*
 * Gives tests their files, sound data, clipboard access, waiting and isolation from the user's
 * environment. The waiting helpers keep the Qt event loop turning instead of blocking, and the
 * clipboard helper relies on that. The two guard classes change process-wide state, the thread
 * pool's size and the home folders, in their constructors and put back the saved values in their
 * destructors, so they belong in a scope around the code under test.
 */
#include <QtCore/QStandardPaths>
#include <QtCore/QFileInfo>
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pinwharf::test {

namespace {
// The saved values are stored by position in this list, so saving and restoring must both use its
// order.
const char* const kVars[4] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"};
}

QString fixturePath(const QString& relative)
{
    return qEnvironmentVariable("PINWHARF_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + relative;
}

QString sharedPath(const QString& relative)
{
    return qEnvironmentVariable("PINWHARF_SHARED_DIR") + QLatin1Char('/') + relative;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Creates missing parent folders and replaces existing content. A failed open is silent, so it
// shows up later when the file is read.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Makes a mono 16-bit tone of 440 Hz. One second gives 22050 samples, or 44100 bytes.
QByteArray toneWav(double seconds)
{
    constexpr int rate = 22050;
    const int count = int(rate * seconds);
    QByteArray samples;
    QDataStream out(&samples, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < count; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream head(&wav, QIODevice::WriteOnly);
    head.setByteOrder(QDataStream::LittleEndian);
    head.writeRawData("RIFF", 4);
    // The size field leaves out the first 8 of the 44 header bytes, so one second of sound gives
    // 36 + 44100 = 44136.
    head << quint32(36 + samples.size());
    head.writeRawData("WAVEfmt ", 8);
    head << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    head.writeRawData("data", 4);
    head << quint32(samples.size());
    return wav + samples;
}

QByteArray xclip(const QStringList& args, const QByteArray& input)
{
    QProcess process;
    // With input, xclip stays in the background to serve the selection; sending its output to the
    // null device keeps it from holding a pipe open.
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    else
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + args);
    EXPECT_TRUE(process.waitForStarted(5000));
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // Events are processed during the wait because this process may own the clipboard itself, and
    // xclip gets its answer from the event loop.
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000));
    return process.readAllStandardOutput();
}

void settleWindows()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Processing events does not by itself carry out deletions requested with deleteLater at
        // this loop level, so they are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool waitUntil(const std::function<bool()>& predicate, int maxMs)
{
    QDeadlineTimer deadline(maxMs);
    // The condition is tested before the deadline, so it gets a last check after the final round
    // of events, and one that already holds succeeds even with a limit of 0.
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

GlobalPoolRoom::GlobalPoolRoom(int threads) : m_saved(QThreadPool::globalInstance()->maxThreadCount())
{
    // Never shrinks the pool: asking for 4 threads when it allows 8 leaves it at 8.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(threads, m_saved));
}

GlobalPoolRoom::~GlobalPoolRoom()
{
    QThreadPool::globalInstance()->setMaxThreadCount(m_saved);
}

IsolatedHome::IsolatedHome()
{
    // The old values must be read before the variables are overwritten below.
    for (int i = 0; i < 4; ++i)
        m_saved[i] = qgetenv(kVars[i]);
    QDir root(m_dir.path());
    for (const char* sub : {"data", "config", "cache", "home"})
        root.mkpath(QString::fromLatin1(sub));
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome().toUtf8());
    qputenv("HOME", (m_dir.path() + QStringLiteral("/home")).toUtf8());
}

IsolatedHome::~IsolatedHome()
{
    for (int i = 0; i < 4; ++i)
        qputenv(kVars[i], m_saved[i]);
}

QString IsolatedHome::dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
QString IsolatedHome::configHome() const { return m_dir.path() + QStringLiteral("/config"); }
QString IsolatedHome::cacheHome() const { return m_dir.path() + QStringLiteral("/cache"); }

QString python3Executable()
{
    // The system interpreter is preferred over whichever one comes first on the PATH; the result
    // is empty if neither is found.
    const QString debian = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(debian).isExecutable())
        return debian;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace pinwharf::test
