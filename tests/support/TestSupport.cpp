#include <QtCore/QStandardPaths>
#include <QtCore/QFileInfo>
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

namespace pinwharf::test {

namespace {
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

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

bool waitUntil(const std::function<bool()>& predicate, int maxMs)
{
    QDeadlineTimer deadline(maxMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

IsolatedHome::IsolatedHome()
{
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
    const QString debian = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(debian).isExecutable())
        return debian;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace pinwharf::test
