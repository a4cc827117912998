#include "platform/FileCoordinator.h"

#include "platform/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <vector>

namespace pinwharf {

namespace {

struct HeldLock {
    QString lockPath;
    FileCoordinator::Access access;
    FileCoordinator::LockLevel level;
};

// Locks this thread holds, outermost first.
thread_local std::vector<HeldLock> t_held;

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
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EINTR) {
            // A reader in a folder it may not write to can still share-lock an existing lock file.
            if (fd < 0 && access == FileCoordinator::Access::shared && (errno == EACCES || errno == EROFS))
                return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            return fd;
        }
    }
}

} // namespace

QString FileCoordinator::lockFilePath(const QString& target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

FileCoordinator::LockLevel FileCoordinator::levelForFile(const QString& target)
{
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
    if (!t_held.empty() && static_cast<int>(t_held.back().level) >= static_cast<int>(level))
        qCWarning(lcFileCoordination).nospace()
            << "event=lock_order_violation outer=" << QFileInfo(t_held.back().lockPath).fileName()
            << " inner=" << QFileInfo(lockPath).fileName();

    const QByteArray encodedLock = QFile::encodeName(lockPath);
    const int fd = openLockFile(encodedLock, access);
    if (fd < 0)
        return fileFailure(FileError::fromErrno(errno, target, QStringLiteral("open lock file for")));

    const int operation = access == Access::shared ? LOCK_SH : LOCK_EX;
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        ::close(fd);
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
    t_held.push_back(HeldLock{lockPath, access, level});
    Release release{fd};
    accessor();
    return {};
}

} // namespace pinwharf
