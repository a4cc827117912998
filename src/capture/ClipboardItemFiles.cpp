/*
 * Names, finds, writes and expires the files behind clipboard items. An export goes into a folder
 * of its own under the exports folder, and the sweep later judges that folder as one entry by its
 * modification time. The sweep works through directory descriptors and entry names instead of full
 * paths, so links are removed and not followed.
 */
#include "capture/ClipboardItemFiles.h"

#include "platform/FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinwharf {

namespace {

constexpr double kExportRetentionSeconds = 604'800;

// Deletes depth first, because a directory can only be removed once it is empty. Failures are not
// reported: a child that stays makes the final removal of its parent fail too.
void removeTreeAt(int parentFd, const char* name)
{
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    // O_NOFOLLOW makes the open fail if the entry became a link after the check above.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // On success the stream owns the descriptor and closedir closes it; only a failed fdopendir
    // leaves it to be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // The names are collected first because deleting entries during readdir leaves it unspecified
    // which ones it still returns.
    QList<QByteArray> children;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            children.push_back(child);
    }
    for (const QByteArray& child : children)
        removeTreeAt(::dirfd(dir), child.constData());
    ::closedir(dir);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

} // namespace

QString safeClipboardFileName(const std::optional<QString>& name, const QString& fallback)
{
    if (!name)
        return fallback;
    // "a/b.txt" gives "b.txt", and "a/" gives an empty part and so the fallback. The result cannot
    // lead out of the folder it is appended to.
    const QString last = name->section(u'/', -1);
    if (last.isEmpty() || last == u"." || last == u"..")
        return fallback;
    return last;
}

QString clipboardStoredFileName(const ClipboardHistoryItem& item)
{
    return safeClipboardFileName(item.fileName, item.kind == ClipboardPayloadKind::image ? QStringLiteral("图片.png")
                                                                                        : QStringLiteral("文件"));
}

std::optional<QString> storedFileURL(const ClipboardHistoryItem& item)
{
    if (!item.filePath || item.filePath->isEmpty() || !QFileInfo::exists(*item.filePath))
        return std::nullopt;
    return *item.filePath;
}

QString clipboardExportsFolder()
{
    return privateCacheDirectory() + QStringLiteral("/Pinwharf-Exports");
}

std::optional<QString> writeExportFile(const ClipboardHistoryItem& item, const QString& exportsFolder)
{
    // Presence decides, not length: fileData that is set but empty still comes before imageData.
    const std::optional<QByteArray>& bytes = item.fileData ? item.fileData : item.imageData;
    if (!bytes)
        return std::nullopt;
    // A folder for each id keeps items with the same file name apart.
    const QString folder = exportsFolder + u'/' + uuidString(item.id);
    if (!preparePrivateFolder(folder))
        return std::nullopt;
    const QString path = folder + u'/' + clipboardStoredFileName(item);
    if (!writeFileAtomically(path, *bytes))
        return std::nullopt;
    return path;
}

int sweepExpiredExports(const QString& exportsFolder, Date now)
{
    const int fd = ::open(QFile::encodeName(exportsFolder).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    // With now at 1,000,000 the cutoff is 395,200: an entry modified at 395,199.5 goes, one at
    // exactly 395,200 stays.
    const double cutoff = now.unixSeconds() - kExportRetentionSeconds;
    QList<QByteArray> expired;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const double mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        if (mtime < cutoff)
            expired.push_back(name);
    }
    for (const QByteArray& name : expired)
        removeTreeAt(::dirfd(dir), name.constData());
    ::closedir(dir);
    return int(expired.size());
}

} // namespace pinwharf
