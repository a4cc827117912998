#pragma once

#include "model/NoteRecord.h"
#include "notes/NoteTransferProgress.h"
#include "notes/ZipContainer.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <qcorotask.h>

#include <expected>
#include <functional>
#include <optional>

namespace pinwharf {

/// What one backup export works on: a copy of the notes, never the live store.
struct NoteArchiveExportRequest {
    /// In the order they are written.
    QList<NoteRecord> notes;
    /// The moment the export began: the index's export time, the manifest's `exportedAt`.
    Date exportDate;
    /// A stored attachment's `storagePath` → its file, or none when the path does not resolve or nothing
    /// is there (the inline bytes are exported then). Empty: `existingAttachmentFileURL` of the data folder.
    std::function<std::optional<QString>(const QString& storagePath)> attachmentFile;
    /// Empty: `noteExportFolderPath()`.
    QString exportFolder;
    QTimeZone zone = QTimeZone::systemTimeZone();
    ZipWriterLimits limits;
};

using NoteArchiveExportResult = std::expected<QString, ZipArchiveError>;
using NoteTransferProgressHandler = std::function<void(const NoteTransferProgress&)>;

/// "$XDG_CACHE_HOME/pinwharf/Kelvo-Exports": private to the user, unlike the shared /tmp, and roomier than
/// the runtime folder.
[[nodiscard]] QString noteExportFolderPath();

/// Creates `folder` (and missing parents) 0700, or checks the existing one: a symlink or a folder owned by
/// someone else is refused, a looser mode is tightened to 0700.
[[nodiscard]] std::expected<void, ZipArchiveError> prepareNoteExportFolder(const QString& folder);

/// Writes the whole backup on the calling thread and returns the archive's path: per note "正文.txt",
/// "正文.rtf" (non-empty bodies) and "附件/NN-name" entries under "随手记/<folder>/", then "随手记索引.txt" and
/// "随手记元数据.json". `progress` runs on the calling thread after each note and attachment, then once
/// with `finalizing`. Any failure after the archive was created deletes it.
[[nodiscard]] NoteArchiveExportResult writeNoteArchive(const NoteArchiveExportRequest& request,
                                                       const NoteTransferProgressHandler& progress);

/// `writeNoteArchive` on a worker thread. Each progress report runs on `context`'s (the GUI) thread and the
/// worker waits for it, so reports arrive in order and never pile up; nothing on the GUI thread waits for the
/// worker. Reports stop once `context` is gone; the export itself runs to its end and the archive belongs to
/// the caller.
[[nodiscard]] QCoro::Task<NoteArchiveExportResult> exportNoteArchive(NoteArchiveExportRequest request,
                                                                     QObject* context,
                                                                     NoteTransferProgressHandler progress);

} // namespace pinwharf
