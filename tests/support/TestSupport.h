#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <functional>

namespace pinwharf::test {

/// The project's tests/fixtures folder.
QString fixturePath(const QString& relative);
/// The shared/ folder beside the project (read-only material handed to the project).
QString sharedPath(const QString& relative);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

/// Debian's python3, which sees the system's Python packages, else the first one on PATH; empty when none.
QString python3Executable();

/// Runs queued events until the predicate holds or about two seconds of event processing have passed.
bool waitUntil(const std::function<bool()>& predicate, int maxMs = 2000);

/// A few turns of queued events, deferred deletions included: what a window needs after a change (a page, a
/// language, an appearance) before it is looked at.
void settleWindows();

/// A WAV file of a 440 Hz tone: 16-bit mono PCM at 22,050 Hz.
QByteArray toneWav(double seconds);

/// Runs xclip on the clipboard selection without blocking this thread (the app may own the clipboard and
/// must answer xclip's request); `input` is written to it, else its output is returned.
QByteArray xclip(const QStringList& args, const QByteArray& input = {});

/// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and HOME at fresh folders for one test.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] QString dataHome() const;
    [[nodiscard]] QString configHome() const;
    [[nodiscard]] QString cacheHome() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

/// Keeps the global thread pool at `threads` workers or more while alive, for a test that stops workers on a gate:
/// Qt's painting splits image work over that same pool and waits for it, so on a two-core machine (two workers)
/// a gate holding both would stop the test's own painting.
class GlobalPoolRoom {
public:
    explicit GlobalPoolRoom(int threads);
    ~GlobalPoolRoom();
    GlobalPoolRoom(const GlobalPoolRoom&) = delete;
    GlobalPoolRoom& operator=(const GlobalPoolRoom&) = delete;

private:
    int m_saved;
};

/// A fixed id whose first group is `n` ("00000007-0000-4000-8000-000000000000").
inline QUuid numberedID(int n)
{
    return QUuid::fromString(QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QChar(u'0')));
}

} // namespace pinwharf::test
