#pragma once

#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <expected>
#include <optional>

struct stat;

namespace pinwharf {

/// Everything here holds user data, so new folders are 0700 and new files 0600 (umask can only narrow that).

/// Creates `path` and any missing parents, each new folder 0700. Existing folders keep their mode.
[[nodiscard]] FileResult<> makePrivateDirectories(const QString& path);

/// The private cache base, $XDG_CACHE_HOME + "/pinwharf". Exports and recordings live in it, never in the shared
/// temporary folder.
[[nodiscard]] QString privateCacheDirectory();

/// Creates `folder` (0700) and checks that it is the user's own real folder: opened without following links (a
/// symlink fails), another owner is `EPERM`, a looser mode is tightened to 0700. A folder inside
/// `privateCacheDirectory()` is made one level at a time from that base, each level checked before anything is
/// made in it, so no link on the way is followed.
[[nodiscard]] FileResult<> preparePrivateFolder(const QString& folder);

/// How much a write must survive.
enum class WriteDurability {
    /// Temporary file + rename: readers never see a half-written file.
    atomic,
    /// Also fsyncs the file before the rename and the folder after it, so a crash or power loss leaves either
    /// the old or the new file on disk.
    crashSafe,
};

/// Writes `bytes` to a 0600 temporary sibling of `path` ("." + name + ".XXXXXX.tmp"), then rename(2)s it over
/// `path`. The parent folder must exist. On every failure the temporary file is removed and `path` is untouched.
[[nodiscard]] FileResult<> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                               WriteDurability durability = WriteDurability::atomic);

/// `writeFileAtomically` for a file made in chunks, so that a large one is never whole in memory: the chunks go
/// to the temporary sibling as they come and `commit` puts it in place. Dropped without `commit`, the temporary
/// file is removed and `path` is untouched.
class AtomicFileWrite {
public:
    [[nodiscard]] static FileResult<AtomicFileWrite> begin(const QString& path);
    AtomicFileWrite(AtomicFileWrite&& other) noexcept;
    AtomicFileWrite& operator=(AtomicFileWrite&& other) noexcept;
    ~AtomicFileWrite();

    /// False once a write has failed; later chunks are dropped and `commit` reports the failure.
    bool append(QByteArrayView bytes);
    [[nodiscard]] FileResult<> commit(WriteDurability durability = WriteDurability::atomic);

private:
    AtomicFileWrite(QString path, QByteArray temp, int fd) : m_path(std::move(path)), m_temp(std::move(temp)), m_fd(fd) {}
    void discard();

    QString m_path;
    QByteArray m_temp;
    int m_fd = -1;
    int m_error = 0;
};

/// Removes the temporary siblings of `path` that `writeFileAtomically` leaves behind when the process is killed
/// mid-write. Call only while holding `path`'s exclusive lock: another writer's file in progress is not stale.
void removeStaleTemporaryFiles(const QString& path);
/// The same for every file of `folder`; call only while holding the lock that all its writers take.
void removeStaleTemporaryFilesInFolder(const QString& folder);

/// Creates `path` as a new 0600 file holding `bytes`. Never replaces or follows an existing entry (a file or a
/// symlink at `path` is `EEXIST`); a half-written new file is removed.
[[nodiscard]] FileResult<> writeNewFileExclusively(const QString& path, const QByteArray& bytes);

/// The first file in `folder` whose name matches the wildcard `namePattern` (in name order) and whose content
/// is exactly `bytes`, so a copy met again is not kept twice. Symlinks are not followed.
[[nodiscard]] std::optional<QString> findFileWithSameBytes(const QString& folder, const QString& namePattern,
                                                           const QByteArray& bytes);

/// Whether opening a file for reading may follow a symlink at its path.
enum class LinkHandling { follow, refuse };

/// Opens `path` read-only for a reader of a whole file and gives the descriptor (the caller closes it) with the
/// file's status in `st`. It never blocks, so a FIFO or a device put where a file was expected holds up no
/// reader, and anything but a regular file is refused (`pathRefused`), as is a symlink with
/// `LinkHandling::refuse`. A missing file is `notFound`.
[[nodiscard]] FileResult<int> openRegularFileForReading(const QString& path, LinkHandling links, struct stat& st);

/// The whole regular file, opened as `openRegularFileForReading` opens it (links followed). A missing file is
/// `FileError::Code::notFound`; a folder, FIFO, device or socket is `pathRefused`.
[[nodiscard]] FileResult<QByteArray> readWholeFile(const QString& path);
/// Reads an open descriptor from its position to its end straight into one buffer, first sized for
/// `expectedSize` bytes. With `limit` it stops once more than `limit` bytes were read (the result then holds
/// `limit` + 1 bytes, so the caller can tell). A failed read gives its errno. The descriptor stays open.
[[nodiscard]] std::expected<QByteArray, int> readToEnd(int fd, qint64 expectedSize,
                                                       std::optional<qint64> limit = std::nullopt);

/// A whole file mapped read-only, for one long pass over a large file without holding all of it in memory:
/// pages are read when first touched, and `release` hands a range's pages back (touched again, they are
/// read again from the file). A file that cannot be mapped (an empty one) is read instead; only regular files
/// are opened, as by `readWholeFile`. The
/// mapping sees later writes into the same file; files replaced by rename(2) keep the mapped content.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    /// The content, without a copy; valid while this object lives.
    [[nodiscard]] const QByteArray& bytes() const { return m_bytes; }
    /// Gives back the pages holding [offset, offset + length); the content stays readable.
    void release(qsizetype offset, qsizetype length) const;

private:
    friend FileResult<MappedFile> mapWholeFile(const QString& path);
    void unmap();

    void* m_address = nullptr;
    std::size_t m_length = 0;
    QByteArray m_bytes;
};

/// The whole file mapped. A missing file is `FileError::Code::notFound`.
[[nodiscard]] FileResult<MappedFile> mapWholeFile(const QString& path);

/// Identity of a file for "did someone else change it" checks: nanosecond mtime, size, inode and device
/// (millisecond times miss same-size rewrites). Absent when the file does not exist.
struct FileIdentity {
    qint64 mtimeSeconds = 0;
    qint64 mtimeNanoseconds = 0;
    qint64 size = 0;
    quint64 inode = 0;
    quint64 device = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
[[nodiscard]] std::optional<FileIdentity> fileIdentity(const QString& path);

} // namespace pinwharf
