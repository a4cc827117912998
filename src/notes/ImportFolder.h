#pragma once

#include "platform/Date.h"
#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace pinwharf {

/// A folder the user chose to import from, held by its canonical path (every symlink resolved). Whatever
/// is read through it must resolve, symlinks included, to a place strictly inside it, so a backup's paths
/// or a planted link cannot reach other files of the user.
class ImportFolder {
public:
    /// None when `path` does not resolve to an existing folder.
    [[nodiscard]] static std::optional<ImportFolder> open(const QString& path);

    [[nodiscard]] const QString& canonicalPath() const { return m_root; }
    /// The folder's own name (last path component of the chosen path).
    [[nodiscard]] const QString& name() const { return m_name; }

    /// True when `canonicalFile` (already canonical) lies strictly inside the folder.
    [[nodiscard]] bool contains(const QString& canonicalFile) const;

    /// The canonical form of `path` when it exists and resolves strictly inside the folder; else none.
    [[nodiscard]] std::optional<QString> resolveInside(const QString& path) const;

    /// The files under the folder, depth first, each folder's entries in name order. Hidden entries (a name
    /// starting with ".") and symlinks are passed over, and symlinked folders are not entered. Only the
    /// folder itself failing to open is an error; an unreadable subfolder is skipped.
    [[nodiscard]] FileResult<QStringList> scanFiles() const;

private:
    ImportFolder(QString root, QString name) : m_root(std::move(root)), m_name(std::move(name)) {}

    QString m_root;
    QString m_name;
};

/// Reads a whole regular file, opened as `openRegularFileForReading` opens it: FIFOs, devices and sockets are
/// refused without blocking, after links were followed. A file over `maxBytes` is `tooLarge`. With `confinedTo` the
/// opened file must lie inside that folder, checked on the descriptor, so a link swapped in after an
/// earlier check still cannot lead outside.
[[nodiscard]] FileResult<QByteArray> readRegularFile(const QString& path, std::optional<qint64> maxBytes = std::nullopt,
                                                     const ImportFolder* confinedTo = nullptr);

/// The size of a regular file; none when it cannot be asked or the path is not a regular file.
[[nodiscard]] std::optional<qint64> regularFileSize(const QString& path);

/// The file's birth and content modification times as the file system reports them; each absent when
/// unknown (not every file system records a birth time).
struct ImportedFileDates {
    std::optional<Date> created;
    std::optional<Date> modified;
};
[[nodiscard]] ImportedFileDates importedFileDates(const QString& path);

} // namespace pinwharf
