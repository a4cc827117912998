#pragma once

#include "platform/FileError.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace pinwharf {

/// Where every file of the app lives, and the two coordinated operations through which files that another
/// process may touch are read and written. Paths are absolute local paths without a trailing slash. Nothing is
/// cached: every call works from the file system as it is, from any thread. New folders are 0700, files 0600.

/// "Pinwharf"
[[nodiscard]] QString dataFolderName();
/// ".app-group-migration-v1"
[[nodiscard]] QString migrationMarkerFileName();

/// The app-group container + "/Pinwharf", created when missing (a creation error shows later, at the first
/// read or write); without a container, `legacyDataDirectoryURL()`.
[[nodiscard]] QString appDataDirectoryURL();

/// The per-user application-data folder (QStandardPaths::AppDataLocation) + "/Pinwharf", created when missing.
/// Never the container's data folder: should the two coincide, or the platform give no application-data
/// folder, the private runtime folder (QStandardPaths::RuntimeLocation) + "/Pinwharf" is used instead.
[[nodiscard]] QString legacyDataDirectoryURL();

/// With a container: creates its data folder and runs `migrateLegacyDataIfNeeded` on it. Without one: nothing.
void prepareDataDirectory();

/// The one-time copy of the legacy "notes.json" (merged by id into an existing container file, the
/// container's notes winning) and "deleted-notes.json" (only while the container has none) into
/// `dataDirectory`. Writes the marker only after the notes were copied; stops without it at the first failure,
/// so the next preparation tries again. Deletes nothing, copies no attachments.
void migrateLegacyDataIfNeeded(const QString& dataDirectory);

/// Merges two JSON arrays of note objects by their string "id": all of `target` in order, then each object of
/// `source` whose id is new (objects of `source` without a string id are dropped; of duplicates the first
/// wins). Fails with `parse` on a JSON syntax error and `corruptFile` when either top level is not an array of
/// objects.
[[nodiscard]] FileResult<QByteArray> mergeNoteArraysByID(const QByteArray& target, const QByteArray& source);

/// The data folder + "/attachments", created when missing.
[[nodiscard]] QString attachmentsDirectoryURL();

/// "attachments/" + the upper-case UUID, + "." + the extension when it is usable. The extension is trimmed of
/// dots at both ends and lower-cased; unless it is then 1–16 ASCII letters or digits (it comes from outside
/// file names) the file name is the bare UUID.
///   (id, "..PnG.") → "attachments/<UUID>.png"   (id, "") / (id, "...") / (id, "tar/..") → "attachments/<UUID>"
[[nodiscard]] QString attachmentRelativePath(const QUuid& attachmentID, const QString& fileExtension);

/// The file path of a stored attachment, or none when `relativePath` does not lie strictly inside the
/// attachments folder once "." and ".." are resolved ("attachments/../notes.json", "attachments",
/// "attachments/" give none). The file need not exist.
[[nodiscard]] std::optional<QString> attachmentFileURL(const QString& relativePath);
/// The files of the attachments folder by the attachment id that names them, whatever their extension
/// ("attachments/<UUID>" and "attachments/<UUID>.<ext>"), as relative paths; links are left out.
[[nodiscard]] QHash<QUuid, QStringList> attachmentFilesByID();
/// `attachmentFileURL`, only when something exists there.
[[nodiscard]] std::optional<QString> existingAttachmentFileURL(const QString& relativePath);
/// An attachment's bytes: `data` when not empty, else the stored file the path guard allows; empty otherwise.
[[nodiscard]] QByteArray readAttachmentBytes(const QByteArray& data, const std::optional<QString>& storagePath);
/// True only for a readable regular file at `attachmentFileURL` whose size is `expectedByteCount`.
[[nodiscard]] bool storedAttachmentFileMatches(const QString& relativePath, qint64 expectedByteCount);
/// Writes `bytes` atomically at `attachmentRelativePath(attachmentID, fileExtension)` and returns that path.
/// A path the guard refuses is a `pathRefused` error; nothing is written then.
[[nodiscard]] FileResult<QString> storeAttachmentData(const QByteArray& bytes, const QUuid& attachmentID,
                                                      const QString& fileExtension);

/// The whole file, read under the shared lock of FileCoordinator.
[[nodiscard]] FileResult<QByteArray> readCoordinatedData(const QString& filePath);

/// Given the path to write; writes it (normally with writeFileAtomically), possibly after reading it.
using CoordinatedWriter = std::function<FileResult<>(const QString& filePath)>;

/// Creates the parent folder (its failure is the error, before any locking), then runs `writer` under the
/// exclusive lock of FileCoordinator, so a read-modify-write inside the writer is one step for every process
/// that follows the protocol. The writer's error is the call's error. A writer may coordinate another file,
/// in the nesting order documented in FileCoordinator.h.
[[nodiscard]] FileResult<> writeCoordinated(const QString& filePath, const CoordinatedWriter& writer);

} // namespace pinwharf
