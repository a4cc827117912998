#pragma once

#include "model/NoteRecord.h"
#include "notes/ImportFolder.h"
#include "notes/LooseNoteFileImporter.h"
#include "notes/NoteImportError.h"
#include "notes/NoteTransferProgress.h"
#include "notes/ZipContainer.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace pinwharf {

class NoteStore;

// Bringing notes back in: ZIP backups, exported folders (a top-level "随手记元数据.json"), any other folder
// (scanned for importable files) and loose files. Reading and duplicate filtering run on a worker over a
// snapshot of the notes; the store changes only in the final step on the GUI thread.

/// What one import returns.
struct NoteImportSummary {
    qsizetype importedCount = 0;
    /// Records dropped as duplicates, by id or by content, in either half of the import.
    qsizetype skippedCount = 0;
    /// Attachments the manifests list but whose files were not found; never negative.
    qsizetype missingAttachmentCount = 0;
    friend bool operator==(const NoteImportSummary&, const NoteImportSummary&) = default;
};

/// The worker half's result.
struct PreparedNoteImport {
    /// Records that passed the duplicate filter, in reading order.
    QList<NoteRecord> accepted;
    qsizetype skippedCount = 0;
    qsizetype missingAttachmentCount = 0;
};

/// The records read from one source and the attachments its manifest lists (0 without one).
struct ImportedRecords {
    QList<NoteRecord> records;
    qsizetype listedAttachmentCount = 0;
};

struct NoteImportOptions {
    /// `maxArchiveBytes` is also the size above which a ZIP file is refused before it is read
    /// (209,715,200 bytes).
    ZipReaderLimits zipLimits;
    /// Markdown images beyond this size are passed over.
    qint64 maxMarkdownImageBytes = MarkdownImageAccess{}.maxImageBytes;
};

using NoteTransferProgressHandler = std::function<void(const NoteTransferProgress&)>;

/// "zip", "json" and the loose text kinds of `importableTextExtensions`.
[[nodiscard]] const QStringList& importableFileExtensions();

/// The file name, ":" and the SHA-256 (hex) of the bytes: `data`, else the stored file of `storagePath`,
/// else none (a path that does not resolve or cannot be read counts as no bytes).
[[nodiscard]] QString attachmentFingerprint(const NoteAttachment& attachment);

/// Equal for records with the same content: SHA-256 (hex) of the trimmed title, U+001F, the trimmed plain
/// body, U+001E and the attachment fingerprints joined with "|". Reads stored attachment files.
[[nodiscard]] QString noteImportFingerprint(const NoteRecord& record);

/// A manifest path inside an exported folder: refused when empty, absolute or holding "\"; accepted only
/// when it resolves, "..", "." and symlinks included, to an existing file strictly inside the folder.
/// Answers the canonical path.
[[nodiscard]] std::optional<QString> resolveBackupRelativePath(const QString& relativePath, const ImportFolder& folder);

/// The bytes of a manifest path in an exported folder, or none when refused or unreadable. Names on Linux
/// file systems are not normalised, so the precomposed (NFC) form of the path is tried second.
[[nodiscard]] std::optional<QByteArray> readBackupFolderFile(const QString& relativePath, const ImportFolder& folder);

/// A manifest path looked up among a ZIP's entries as written, then in its NFC form.
[[nodiscard]] std::optional<QByteArray> zipEntryBytes(const QString& path, const QHash<QString, QByteArray>& entries);

/// A note from one text entry of a ZIP without manifest: titled by the entry's base name, dated at the time
/// of import, no image links resolved. None when the entry is absent.
[[nodiscard]] NoteImportResult<std::optional<NoteRecord>> makeNoteFromZipEntry(const QString& name,
                                                                               const QHash<QString, QByteArray>& entries);

/// A ZIP backup through its manifest; without one, a note per text entry in ascending name order
/// ("随手记索引.txt", JSON and nested ZIP entries left out).
[[nodiscard]] NoteImportResult<ImportedRecords> readZipBackup(const QByteArray& bytes,
                                                              const NoteImportOptions& options = {});

/// One chosen file or folder. In a scanned folder a file that fails is skipped; anything else that fails
/// fails the source.
[[nodiscard]] NoteImportResult<ImportedRecords> readImportSource(const QString& path,
                                                                 const NoteImportOptions& options = {});

/// The worker half: reads every source in order and filters duplicates against `snapshot` and against the
/// records read before (the first one read wins). `progress` runs after reading and after every record.
[[nodiscard]] NoteImportResult<PreparedNoteImport> prepareNoteImport(const QStringList& paths,
                                                                     const QList<NoteRecord>& snapshot,
                                                                     const NoteTransferProgressHandler& progress,
                                                                     const NoteImportOptions& options = {});

/// The GUI-thread half: reports `finalizing`, then adds the accepted records whose ids the store still
/// lacks. `archiveRecoveryRequired` when the store refuses changes.
[[nodiscard]] NoteImportResult<NoteImportSummary> applyPreparedNoteImport(NoteStore& store,
                                                                          const PreparedNoteImport& prepared,
                                                                          const NoteTransferProgressHandler& progress);

/// The whole import, started on the GUI thread. In recovery mode it fails at once without any report;
/// otherwise it reports `reading`, runs `prepareNoteImport` on a worker (its reports delivered on the
/// GUI thread, in order) and applies the result. Not cancellable.
[[nodiscard]] QCoro::Task<NoteImportResult<NoteImportSummary>> importNotes(NoteStore& store, QStringList paths,
                                                                           NoteTransferProgressHandler progress,
                                                                           NoteImportOptions options = {});

} // namespace pinwharf
