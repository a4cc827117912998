/*
 * Runs a callback while holding an flock on a hidden sibling of the target file. A call derives
 * the lock path, looks through this thread's held locks for a nested use, checks the nesting
 * level, opens the lock file, takes the lock and then runs the accessor. The thread-local list
 * carries state between nested calls, while the inbox wait is one atomic value shared by the whole
 * process.
 */
#include "platform/FileCoordinator.h"

#include "platform/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <vector>

namespace pinwharf {

namespace {

// One entry per lock taken, not per call: a nested call on the same target adds none.
struct HeldLock {
    QString lockPath;
    FileCoordinator::Access access;
    FileCoordinator::LockLevel level;
};

// Locks this thread holds, outermost first.
thread_local std::vector<HeldLock> t_held;

// Paths are compared as text, so a nested call must spell its target like the outer one to be
// recognised. The returned pointer holds until `t_held` next changes.
const HeldLock* heldByThisThread(const QString& lockPath)
{
    for (const HeldLock& held : t_held)
        if (held.lockPath == lockPath)
            return &held;
    return nullptr;
}

int openLockFile(const QByteArray& path, FileCoordinator::Access access)
{
    for (;;) {
        // O_CLOEXEC matters for the lock itself: a program started meanwhile would otherwise
        // inherit the descriptor and keep the flock after this process closed its own.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EINTR) {
            // A reader in a folder it may not write to can still share-lock an existing lock file.
            if (fd < 0 && access == FileCoordinator::Access::shared && (errno == EACCES || errno == EROFS))
                return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            return fd;
        }
    }
}

std::atomic<qint64> g_inboxLockWaitMilliseconds{500};

/// Takes flock(2) `operation` on `fd`. Without `limit` it waits as long as the holder keeps the lock; with one
/// it polls and gives up with EWOULDBLOCK once `limit` has passed. 0 on success, else the errno.
int takeLock(int fd, int operation, std::optional<std::chrono::milliseconds> limit)
{
    if (!limit) {
        while (::flock(fd, operation) != 0) {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }
    // The holders this waits for (an inbox tool's append) are done in a few milliseconds: short steps first.
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    auto step = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        // The clock is read after a failed try, so a limit of 0 still makes one attempt, and the
        // last sleep is followed by one more.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
        // With a limit of 500 ms the sleeps run 1, 2, 4, 8, 16, 32 and then 50 at a time, the last
        // one cut to what remains.
        step = std::min(step * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

void FileCoordinator::setInboxLockWait(std::chrono::milliseconds wait)
{
    g_inboxLockWaitMilliseconds.store(std::max<qint64>(0, wait.count()));
}

std::chrono::milliseconds FileCoordinator::inboxLockWait()
{
    return std::chrono::milliseconds(g_inboxLockWaitMilliseconds.load());
}

QString FileCoordinator::lockFilePath(const QString& target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

FileCoordinator::LockLevel FileCoordinator::levelForFile(const QString& target)
{
    // The folder plays no part. `settings` is not returned from here, so a caller that wants that
    // level passes it explicitly.
    const QString name = QFileInfo(target).fileName();
    if (name == QLatin1String("share-inbox.json") || name == QLatin1String("agent-note-write-inbox.json")
        || name == QLatin1String("agent-memory-candidate-inbox.json"))
        return LockLevel::inbox;
    if (name == QLatin1String("notes.json"))
        return LockLevel::notes;
    return LockLevel::data;
}

FileResult<> FileCoordinator::coordinate(const QString& target, Access access, const std::function<void()>& accessor)
{
    return coordinate(target, access, levelForFile(target), accessor);
}

FileResult<> FileCoordinator::coordinate(const QString& target, Access access, LockLevel level,
                                         const std::function<void()>& accessor)
{
    const QString lockPath = lockFilePath(target);
    if (const HeldLock* held = heldByThisThread(lockPath)) {
        if (held->access == Access::shared && access == Access::exclusive)
            return fileFailure(FileError::make(FileError::Code::lockFailed, target,
                                               QStringLiteral("exclusive access while holding shared access to")));
        accessor();
        return {};
    }
    // Levels must rise strictly: `notes` (2) inside `inbox` (1) passes, `notes` inside `notes` or
    // `data` (3) is logged. Either way the call goes on to take the lock.
    if (!t_held.empty() && static_cast<int>(t_held.back().level) >= static_cast<int>(level))
        qCWarning(lcFileCoordination).nospace()
            << "event=lock_order_violation outer=" << QFileInfo(t_held.back().lockPath).fileName()
            << " inner=" << QFileInfo(lockPath).fileName();

    const QByteArray encodedLock = QFile::encodeName(lockPath);
    const int fd = openLockFile(encodedLock, access);
    if (fd < 0)
        return fileFailure(FileError::fromErrno(errno, target, QStringLiteral("open lock file for")));

    const int operation = access == Access::shared ? LOCK_SH : LOCK_EX;
    const std::optional<std::chrono::milliseconds> limit =
        level == LockLevel::inbox ? std::optional(inboxLockWait()) : std::nullopt;
    if (const int err = takeLock(fd, operation, limit); err != 0) {
        ::close(fd);
        // Built directly because `fromErrno` would file EWOULDBLOCK under `io`, and a caller could
        // not tell a busy lock by its code.
        if (err == EWOULDBLOCK)
            return fileFailure(FileError{FileError::Code::lockBusy, target, err, QStringLiteral("lock held elsewhere for")});
        return fileFailure(FileError::fromErrno(err, target, QStringLiteral("lock")));
    }

    // Release on every way out, exceptions included; closing the descriptor drops the flock.
    struct Release {
        int fd;
        ~Release()
        {
            t_held.pop_back();
            ::close(fd);
        }
    };
    // Pushed before the guard exists, since the guard's destructor pops. Nested calls have removed
    // their entries by then, so the last one is this call's.
    t_held.push_back(HeldLock{lockPath, access, level});
    Release release{fd};
    accessor();
    return {};
}

} // namespace pinwharf
