/*
 * Does file work directly on POSIX calls and reports failures as `FileError`. Replacing a file
 * goes through a temporary file beside the target that is renamed over it at the end, so a reader
 * finds the old content or the new. Reading opens a descriptor, checks through it that a regular
 * file was reached, and then copies or maps the content from that same descriptor.
 * `AtomicFileWrite` and `MappedFile` own system resources that move with them and are given back
 * in their destructors.
 */
#include "platform/FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// On false, `errno` still holds the cause, so callers must save it before they close or unlink
// anything. An empty view succeeds without a write.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write(2) may take less than it was given: of 10 bytes it may accept 4, and the next
        // round offers the other 6.
        data += n;
        left -= n;
    }
    return true;
}

int closeRetryingNothing(int fd)
{
    // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
    return ::close(fd);
}

// Checks and chmod go through one descriptor, so they concern the same folder even if the path is
// swapped meanwhile. O_NOFOLLOW makes a symlink as last component fail. An existing folder with a
// wider mode, say 0755, is narrowed to 0700.
FileResult<> checkOwnRealFolder(const QString& folder)
{
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fileFailure(FileError::fromErrno(errno, folder, QStringLiteral("open")));
    struct stat st {};
    FileResult<> result;
    if (::fstat(fd, &st) != 0)
        result = fileFailure(FileError::fromErrno(errno, folder, QStringLiteral("stat")));
    else if (st.st_uid != ::geteuid())
        result = fileFailure(FileError::fromErrno(EPERM, folder, QStringLiteral("owner")));
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        result = fileFailure(FileError::fromErrno(errno, folder, QStringLiteral("chmod")));
    closeRetryingNothing(fd);
    return result;
}

} // namespace

QString privateCacheDirectory()
{
    // Cleaned so that `preparePrivateFolder` can compare it with other cleaned paths as plain
    // text.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                           + QStringLiteral("/pinwharf"));
}

FileResult<> preparePrivateFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString base = privateCacheDirectory();
    // The added slash keeps a sibling such as "pinwharf-old" from counting as inside "pinwharf".
    // Outside the cache folder, the final folder is checked but not its parents.
    if (clean != base && !clean.startsWith(base + u'/')) {
        if (auto made = makePrivateDirectories(clean); !made)
            return made;
        return checkOwnRealFolder(clean);
    }
    if (auto made = makePrivateDirectories(base); !made)
        return made;
    if (auto checked = checkOwnRealFolder(base); !checked)
        return checked;
    QString current = base;
    const QStringList rest = clean.mid(base.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& component : rest) {
        // Going down one level at a time means a folder is checked before anything is created
        // inside it. For "a/b" below the base, the order is base, "a", then "a/b".
        current += u'/' + component;
        // EEXIST is accepted because the check that follows decides whether the existing entry
        // will do.
        if (::mkdir(encoded(current).constData(), 0700) != 0 && errno != EEXIST)
            return fileFailure(FileError::fromErrno(errno, current, QStringLiteral("mkdir")));
        if (auto checked = checkOwnRealFolder(current); !checked)
            return checked;
    }
    return {};
}

// Walks up until something exists, then creates downwards. With "/a" present, "/a/b/c" collects
// "/a/b" and "/a/b/c" in that order. Folders that exist already keep their mode, and a symlink to
// a folder counts as a folder because stat(2) follows it.
FileResult<> makePrivateDirectories(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString current = clean;
    for (;;) {
        struct stat st {};
        if (::stat(encoded(current).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return fileFailure(FileError::fromErrno(ENOTDIR, current, QStringLiteral("mkdir")));
            break;
        }
        if (errno != ENOENT)
            return fileFailure(FileError::fromErrno(errno, current, QStringLiteral("stat")));
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& dir : missing) {
        // Another process may have created the folder since the walk up, so EEXIST counts as
        // success.
        if (::mkdir(encoded(dir).constData(), 0700) != 0 && errno != EEXIST)
            return fileFailure(FileError::fromErrno(errno, dir, QStringLiteral("mkdir")));
    }
    return {};
}

// The temporary file of a write still under way matches too, and removing it makes that write's
// rename fail. Call this while nobody is writing the target, for example under its lock.
void removeStaleTemporaryFiles(const QString& path)
{
    const QFileInfo target(path);
    QDir dir = target.dir();
    // For "notes.json" this matches ".notes.json.Ab12Cd.tmp" but leaves the lock file
    // ".notes.json.lock" alone.
    const QString pattern = u'.' + target.fileName() + QStringLiteral(".*.tmp");
    const QStringList stale = dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale)
        QFile::remove(dir.filePath(name));
}

void removeStaleTemporaryFilesInFolder(const QString& folder)
{
    const QDir dir(folder);
    // The six question marks stand for the six characters mkostemps fills in. As above, no write
    // may be under way, here for the whole folder.
    const QStringList stale = dir.entryList({QStringLiteral(".*.??????.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : stale)
        QFile::remove(dir.filePath(name));
}

FileResult<> writeFileAtomically(const QString& path, const QByteArray& bytes, WriteDurability durability)
{
    FileResult<AtomicFileWrite> file = AtomicFileWrite::begin(path);
    if (!file)
        return fileFailure(file.error());
    // The result can be ignored here: a failed append is remembered and `commit` returns it.
    file->append(bytes);
    return file->commit(durability);
}

FileResult<AtomicFileWrite> AtomicFileWrite::begin(const QString& path)
{
    const QFileInfo info(path);
    // The temporary file sits in the target's own folder because rename(2) cannot cross file
    // systems. mkostemps writes the chosen name into this buffer, and the 4 passed to it is the
    // length of ".tmp".
    QByteArray temp = encoded(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.tmp"));
    // mkostemps creates the file 0600.
    const int fd = ::mkostemps(temp.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return fileFailure(FileError::fromErrno(errno, path, QStringLiteral("create temporary file for")));
    return AtomicFileWrite(path, std::move(temp), fd);
}

AtomicFileWrite::AtomicFileWrite(AtomicFileWrite&& other) noexcept
    : m_path(std::move(other.m_path)), m_temp(std::move(other.m_temp)), m_fd(std::exchange(other.m_fd, -1)),
      m_error(other.m_error)
{
}

// An unfinished write held by this object is dropped first, its temporary file included; its
// target stays untouched.
AtomicFileWrite& AtomicFileWrite::operator=(AtomicFileWrite&& other) noexcept
{
    if (this != &other) {
        discard();
        m_path = std::move(other.m_path);
        m_temp = std::move(other.m_temp);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
    }
    return *this;
}

AtomicFileWrite::~AtomicFileWrite() { discard(); }

// Does nothing once `commit` or a move has taken the descriptor, so the destructor can call it in
// any state.
void AtomicFileWrite::discard()
{
    if (m_fd < 0)
        return;
    closeRetryingNothing(std::exchange(m_fd, -1));
    ::unlink(m_temp.constData());
}

// The first error sticks: later appends return false without writing, so a gap in the data cannot
// reach the target.
bool AtomicFileWrite::append(QByteArrayView bytes)
{
    if (m_fd < 0 || m_error != 0)
        return false;
    if (!writeAll(m_fd, bytes)) {
        m_error = errno;
        return false;
    }
    return true;
}

// The order is write, fsync, close, rename, fsync of the folder. Syncing the data before the
// rename keeps a crash from leaving the new name on incomplete content.
FileResult<> AtomicFileWrite::commit(WriteDurability durability)
{
    if (m_fd < 0)
        return fileFailure(FileError::fromErrno(EBADF, m_path, QStringLiteral("write")));
    const QString folder = QFileInfo(m_path).path();
    auto fail = [&](int err, const QString& operation) {
        ::unlink(m_temp.constData());
        return fileFailure(FileError::fromErrno(err, m_path, operation));
    };
    // From here the object is spent, whatever the outcome: a second `commit` reports EBADF and the
    // destructor has nothing left to discard.
    const int fd = std::exchange(m_fd, -1);
    if (m_error != 0) {
        closeRetryingNothing(fd);
        return fail(m_error, QStringLiteral("write"));
    }
    if (durability == WriteDurability::crashSafe && ::fsync(fd) != 0) {
        // Saved first, as close(2) may overwrite `errno`.
        const int err = errno;
        closeRetryingNothing(fd);
        return fail(err, QStringLiteral("fsync"));
    }
    if (closeRetryingNothing(fd) != 0)
        return fail(errno, QStringLiteral("close"));
    if (::rename(m_temp.constData(), encoded(m_path).constData()) != 0)
        return fail(errno, QStringLiteral("rename onto"));

    // The new content is already in place by now. An error from this block means the rename may
    // not survive a crash, not that the old file is still there.
    if (durability == WriteDurability::crashSafe) {
        const int dirFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return fileFailure(FileError::fromErrno(errno, folder, QStringLiteral("open folder")));
        const bool synced = ::fsync(dirFd) == 0;
        const int err = errno;
        closeRetryingNothing(dirFd);
        if (!synced)
            return fileFailure(FileError::fromErrno(err, folder, QStringLiteral("fsync folder")));
    }
    return {};
}

// On success the caller owns the descriptor and must close it; `st` then describes the opened
// file, so its size can be used without a second lookup.
FileResult<int> openRegularFileForReading(const QString& path, LinkHandling links, struct stat& st)
{
    // Without O_NONBLOCK, open(2) of a FIFO waits for a writer, for ever if none comes; O_NOCTTY keeps a
    // terminal from becoming ours. Neither changes how a regular file reads.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == LinkHandling::refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(encoded(path).constData(), flags);
    if (fd < 0) {
        const int err = errno;
        // With O_NOFOLLOW, ELOOP is how a symlink as last component shows up. When links are
        // followed it means too many links, and goes through `fromErrno`.
        if (err == ELOOP && links == LinkHandling::refuse)
            return fileFailure(FileError::make(FileError::Code::pathRefused, path, QStringLiteral("symlink")));
        return fileFailure(FileError::fromErrno(err, path, QStringLiteral("open")));
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        closeRetryingNothing(fd);
        return fileFailure(FileError::fromErrno(err, path, QStringLiteral("stat")));
    }
    if (!S_ISREG(st.st_mode)) {
        closeRetryingNothing(fd);
        return fileFailure(FileError::make(FileError::Code::pathRefused, path, QStringLiteral("not a regular file")));
    }
    return fd;
}

FileResult<QByteArray> readWholeFile(const QString& path)
{
    struct stat st {};
    const FileResult<int> opened = openRegularFileForReading(path, LinkHandling::follow, st);
    if (!opened)
        return fileFailure(opened.error());
    const int fd = *opened;
    // A file that grows meanwhile is read to its end all the same.
    std::expected<QByteArray, int> bytes = readToEnd(fd, qint64(st.st_size));
    closeRetryingNothing(fd);
    if (!bytes)
        return fileFailure(FileError::fromErrno(bytes.error(), path, QStringLiteral("read")));
    return std::move(*bytes);
}

// Reads from the descriptor's current position and leaves it open. `expectedSize` is a hint for
// the first buffer. With a limit, up to `limit` + 1 bytes come back, and that extra byte tells the
// caller the file is too large.
std::expected<QByteArray, int> readToEnd(int fd, qint64 expectedSize, std::optional<qint64> limit)
{
    // Straight into the result: one copy of a large file, not two.
    qint64 first = std::max<qint64>(expectedSize, 0);
    if (limit)
        first = std::min(first, *limit);
    QByteArray bytes;
    // The spare byte lets a file of the expected size end without growing the buffer: for 10
    // bytes, 11 are reserved, 10 are read, and the next read returns 0.
    bytes.resize(qsizetype(first) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (limit && filled > *limit)
                break;
            qint64 next = qint64(bytes.size()) * 2;
            // With limit 10 and a first buffer of 4, the sizes go 4, 8, 11; once 11 bytes are
            // filled, the check above stops the loop.
            if (limit)
                next = std::min(next, *limit + 1);
            bytes.resize(qsizetype(next));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_address(std::exchange(other.m_address, nullptr))
    , m_length(std::exchange(other.m_length, 0))
    , m_bytes(std::exchange(other.m_bytes, QByteArray()))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        unmap();
        m_address = std::exchange(other.m_address, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_bytes = std::exchange(other.m_bytes, QByteArray());
    }
    return *this;
}

MappedFile::~MappedFile() { unmap(); }

void MappedFile::unmap()
{
    // Dropped before munmap because it may point into the mapping. Copies of a raw-data QByteArray
    // share that pointer, so they must not be used after this either.
    m_bytes = QByteArray();
    if (m_address)
        ::munmap(m_address, m_length);
    m_address = nullptr;
    m_length = 0;
}

void MappedFile::release(qsizetype offset, qsizetype length) const
{
    if (!m_address || length <= 0 || offset < 0)
        return;
    // Whole pages only; a page shared with a range still in use is simply read again when touched.
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, offset 5000 rounds down to 4096. The end is capped at the mapping's
    // length, so a range running past it is shortened.
    const std::size_t first = std::size_t(offset) / page * page;
    const std::size_t end = std::min(m_length, std::size_t(offset + length));
    if (end <= first)
        return;
    ::madvise(static_cast<char*>(m_address) + first, end - first, MADV_DONTNEED);
}

FileResult<MappedFile> mapWholeFile(const QString& path)
{
    struct stat st {};
    const FileResult<int> opened = openRegularFileForReading(path, LinkHandling::follow, st);
    if (!opened)
        return fileFailure(opened.error());
    const int fd = *opened;
    MappedFile file;
    // mmap refuses a length of 0, so an empty file goes to the read below, as does a file whose
    // mapping fails. In that case `m_address` stays null and `m_bytes` owns its data.
    if (st.st_size > 0) {
        void* address = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (address != MAP_FAILED) {
            // The mapping keeps its own hold on the file, so the descriptor can go at once.
            closeRetryingNothing(fd);
            file.m_address = address;
            file.m_length = std::size_t(st.st_size);
            file.m_bytes = QByteArray::fromRawData(static_cast<const char*>(address), qsizetype(st.st_size));
            return file;
        }
    }
    // Read through the same descriptor: the path may name another file by now.
    std::expected<QByteArray, int> read = readToEnd(fd, qint64(st.st_size));
    closeRetryingNothing(fd);
    if (!read)
        return fileFailure(FileError::fromErrno(read.error(), path, QStringLiteral("read")));
    file.m_bytes = std::move(*read);
    return file;
}

// Writes in place under the final name, so a reader may see the file half written, and nothing is
// synced. An existing path fails with EEXIST and is left as it is; the unlinks below are reached
// after this call created the file.
FileResult<> writeNewFileExclusively(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = encoded(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileFailure(FileError::fromErrno(errno, path, QStringLiteral("create")));
    if (!writeAll(fd, bytes)) {
        const int err = errno;
        closeRetryingNothing(fd);
        ::unlink(native.constData());
        return fileFailure(FileError::fromErrno(err, path, QStringLiteral("write")));
    }
    if (closeRetryingNothing(fd) != 0) {
        const int err = errno;
        ::unlink(native.constData());
        return fileFailure(FileError::fromErrno(err, path, QStringLiteral("close")));
    }
    return {};
}

std::optional<QString> findFileWithSameBytes(const QString& folder, const QString& namePattern, const QByteArray& bytes)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({namePattern}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        // Comparing sizes first spares reading files that cannot match. A file that cannot be read
        // is passed over, and the first match in name order wins.
        if (QFileInfo(path).size() != bytes.size())
            continue;
        if (auto held = readWholeFile(path); held && *held == bytes)
            return path;
    }
    return std::nullopt;
}

// Follows symlinks, and gives nullopt for any stat failure, not just a missing file. An atomic
// replacement brings a different inode, so a rewrite with equal size and time still compares as
// changed.
std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<qint64>(st.st_mtim.tv_sec), static_cast<qint64>(st.st_mtim.tv_nsec),
                        static_cast<qint64>(st.st_size), static_cast<quint64>(st.st_ino),
                        static_cast<quint64>(st.st_dev)};
}

} // namespace pinwharf
