/*
 * Confines an import to one folder: `open` fixes the canonical root, and the path test in
 * `contains` decides for both `resolveInside` and the descriptor check in `readRegularFile`.
 * Scanning lists paths without opening the files, so a listed entry may still be refused when it
 * is read. Failures come back as a `FileError` or as none.
 */
#include "notes/ImportFolder.h"

#include "platform/FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

namespace {

// Owns the descriptor from construction on, so each later return of the reading function closes
// it; copying is deleted because two owners would close it twice.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

void collectFiles(const QString& folder, QStringList& out)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Links are skipped before `isDir` is asked, because `isDir` follows them: a link to a
        // parent folder would otherwise lead the recursion back into itself.
        if (entry.isSymLink() || entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (entry.isDir())
            collectFiles(entry.absoluteFilePath(), out);
        else
            out.append(entry.absoluteFilePath());
    }
}

Date dateOf(const struct statx_timestamp& t)
{
    return Date::fromUnixSeconds(double(t.tv_sec) + double(t.tv_nsec) / 1e9);
}

} // namespace

std::optional<ImportFolder> ImportFolder::open(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return std::nullopt;
    // The name comes from the path as chosen, not from a link's target; `cleanPath` drops a
    // trailing "/" that would leave `fileName` empty.
    return ImportFolder(canonical, QFileInfo(QDir::cleanPath(path)).fileName());
}

bool ImportFolder::contains(const QString& canonicalFile) const
{
    // The closing "/" keeps siblings out: with root "/a/notes", the file "/a/notes-old/x" does not
    // start with "/a/notes/". A root of "/" already ends in it.
    const QString prefix = m_root.endsWith(QLatin1Char('/')) ? m_root : m_root + QLatin1Char('/');
    return canonicalFile.size() > prefix.size() && canonicalFile.startsWith(prefix);
}

std::optional<QString> ImportFolder::resolveInside(const QString& path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !contains(canonical))
        return std::nullopt;
    return canonical;
}

FileResult<QStringList> ImportFolder::scanFiles() const
{
    // Opened only to learn the error: `entryInfoList` returns an empty list for an unreadable
    // folder just as for an empty one.
    DIR* dir = ::opendir(QFile::encodeName(m_root).constData());
    if (!dir)
        return fileFailure(FileError::fromErrno(errno, m_root, QStringLiteral("opendir")));
    ::closedir(dir);
    QStringList files;
    collectFiles(m_root, files);
    return files;
}

FileResult<QByteArray> readRegularFile(const QString& path, std::optional<qint64> maxBytes,
                                       const ImportFolder* confinedTo)
{
    struct stat st {};
    const FileResult<int> opened = openRegularFileForReading(path, LinkHandling::follow, st);
    if (!opened)
        return fileFailure(opened.error());
    const int fd = *opened;
    const FdCloser closer(fd);
    const auto tooLarge = [&] {
        return fileFailure(FileError::make(FileError::Code::tooLarge, path, QStringLiteral("larger than the import limit")));
    };
    if (maxBytes && st.st_size > *maxBytes)
        return tooLarge();

    if (confinedTo) {
        char target[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        // `readlink` cuts a long target silently and adds no terminator, so a completely filled
        // buffer is refused and the length is passed on explicitly.
        if (n <= 0 || n >= ssize_t(sizeof target)
            || !confinedTo->contains(QFile::decodeName(QByteArray(target, qsizetype(n)))))
            return fileFailure(FileError::make(FileError::Code::pathRefused, path,
                                               QStringLiteral("outside the chosen folder")));
    }

    std::expected<QByteArray, int> bytes = readToEnd(fd, qint64(st.st_size), maxBytes);
    if (!bytes)
        return fileFailure(FileError::fromErrno(bytes.error(), path, QStringLiteral("read")));
    // Measured again on the bytes read, since the file can grow after `st` was filled.
    if (maxBytes && bytes->size() > *maxBytes)
        return tooLarge();
    return std::move(*bytes);
}

std::optional<qint64> regularFileSize(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

ImportedFileDates importedFileDates(const QString& path)
{
    struct statx stx {};
    ImportedFileDates dates;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0)
        return dates;
    // The call can succeed without supplying each requested time, so the mask decides which fields
    // hold a value.
    if (stx.stx_mask & STATX_BTIME)
        dates.created = dateOf(stx.stx_btime);
    if (stx.stx_mask & STATX_MTIME)
        dates.modified = dateOf(stx.stx_mtime);
    return dates;
}

} // namespace pinwharf
