#pragma once

#include "platform/Date.h"
#include "platform/FileError.h"
#include "relationships/NoteRelationshipArchive.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace pinwharf {

/// Writes a file whole; the default is `writeFileAtomically` (0600, temporary file and rename).
using RelationshipFileWriter = std::function<FileResult<>(const QString& path, const QByteArray& bytes)>;

/// What reading "note-relationships.json" found. Made on a worker thread, applied on the GUI thread.
struct RelationshipArchiveFileLoad {
    /// The decoded archive with canonical topics; none when the file is missing or unreadable.
    std::optional<NoteRelationshipArchive> archive;
    /// The file was there but could not be read or decoded.
    bool wasUnreadable = false;
    /// Unreadable and no copy of its bytes exists beside it: the file must not be overwritten in this run.
    bool mustNotOverwrite = false;
    /// The canonical form differed and was written back (or the write failed: see `rewriteError`).
    bool rewrote = false;
    std::optional<FileError> rewriteError;
    /// Why the file was unreadable, or why its copy failed: an error case, safe to log.
    QString failure;
};

/// Reads the archive file under the shared coordination lock, decodes it strictly and canonicalises its topics;
/// writes the canonical form back (coordinated, atomically) when it differs. An unreadable file (a read error
/// other than a missing file, bytes that are not an archive) is first kept beside it as
/// "note-relationships-corrupted-<UTC stamp>.json" unless a copy with the same bytes exists.
[[nodiscard]] RelationshipArchiveFileLoad readRelationshipArchiveFile(const QString& filePath, Date now,
                                                                      const RelationshipFileWriter& copyWriter);

/// Encodes `archive` and writes it under the exclusive coordination lock, atomically. Never fails to encode.
[[nodiscard]] FileResult<> writeRelationshipArchiveFile(const QString& filePath, const NoteRelationshipArchive& archive);

} // namespace pinwharf
