#include "storage/NoteDiskLoader.h"

#include "platform/AppLanguage.h"
#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/StartupTiming.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteRecoveryFolder.h"
#include "storage/NoteTrashFile.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

namespace {

/// Whether `live` is the trash item's note itself, or that note restored (a later change date, the old one kept
/// as its display date).
bool isSameNoteAsTrashed(const NoteRecord& live, const NoteTrashItem& item)
{
    if (live == item.note)
        return true;
    if (!(Date(live.syncUpdatedAt) > item.deletedAt))
        return false;
    NoteRecord restored = item.note;
    restored.setSyncStampKeepingDisplayDate(live.syncUpdatedAt);
    return restored == live;
}

void dropTrashCopiesOfLiveNotes(DiskLoadResult& result)
{
    QHash<QUuid, qsizetype> live;
    for (qsizetype i = 0; i < result.notes->size(); ++i)
        live.insert(result.notes->at(i).id, i);
    const qsizetype before = result.trashItems.size();
    result.trashItems.removeIf([&](const NoteTrashItem& item) {
        const auto it = live.constFind(item.note.id);
        return it != live.constEnd() && isSameNoteAsTrashed(result.notes->at(*it), item);
    });
    result.droppedTrashCopiesOfLiveNotes = result.trashItems.size() != before;
}

// The reasons' text keys: the store says them in the app language when they are shown.
QString unreadableReasonKey() { return QStringLiteral("无法读取本地随手记文件"); }
QString undecodableReasonKey() { return QStringLiteral("文件内容不完整或已损坏"); }
QString unkeptDuplicatesReasonKey() { return QStringLiteral("同一随手记的重复副本无法存入“Recovery”文件夹"); }

} // namespace

QString NoteDiskLoader::unkeptDuplicatesReason() { return L(unkeptDuplicatesReasonKey()); }

DiskLoadResult NoteDiskLoader::readDiskLoadResult() const
{
    DiskLoadResult result;

    auto deletedBytes = FileCoordinator::with(m_paths.deletedNotes, FileCoordinator::Access::shared,
                                              [&] { return readWholeFile(m_paths.deletedNotes); });
    if (deletedBytes) {
        if (auto dates = decodeDeletedNoteDates(*deletedBytes))
            result.deletedNoteDates = std::move(*dates);
    }
    const NoteRecoveryFolder recovery(m_paths.recoveryFolder());
    result.trashItems = loadTrashFile(m_paths.trashNotes, recovery, m_clock.now());
    if (QFileInfo::exists(m_paths.notes)) {
        std::optional<NoteArchivePersistenceCoordinator::FileState> state;
        std::optional<StartupPhase> reading(std::in_place, "read_notes_file");
        // Mapped, not read: the decode gives the file's pages back as it goes, so the whole file and all the
        // notes built from it are never in memory at once. Writers replace the file by rename, so the
        // mapped content stays what was read under the lock.
        auto file = FileCoordinator::with(m_paths.notes, FileCoordinator::Access::shared, [&] {
            auto read = mapWholeFile(m_paths.notes);
            // Taken under the same lock, so it names exactly the bytes read.
            state = NoteArchivePersistenceCoordinator::fileState(m_paths.notes);
            return read;
        });
        reading.reset();
        result.notesFileState = state;
        if (!file) {
            if (file.error().code == FileError::Code::notFound) {
                // Gone between the check and the read: as if there were none.
                result.notesFileState = std::nullopt;
                result.shouldCreateInitialNote = !QFileInfo::exists(m_paths.notes);
                return result;
            }
            recovery.backUpCorruptedArchive(m_paths.notes, std::nullopt, m_clock.now());
            result.archiveCorrupted = true;
            result.archiveFailureReason = unreadableReasonKey();
            return result;
        }
        const QByteArray& bytes = file->bytes();
        std::optional<StartupPhase> decoding(std::in_place, "decode_notes");
        auto decoded = decodeJson<QList<NoteRecord>>(
            bytes, [&file](qsizetype offset, qsizetype length) { file->release(offset, length); });
        decoding.reset();
        if (!decoded) {
            recovery.backUpCorruptedArchive(m_paths.notes, bytes, m_clock.now());
            result.archiveCorrupted = true;
            qCCritical(lcNotePersistence).noquote() << "event=notes_archive_undecodable error=" + decoded.error().describe();
            result.archiveFailureReason = undecodableReasonKey();
            return result;
        }
        file = MappedFile();
        auto collapsed = recovery.collapseDuplicates(std::move(*decoded), m_clock.now());
        if (!collapsed) {
            // The file holds the only copy of the notes left out: recovery mode keeps every save off it.
            result.archiveCorrupted = true;
            result.archiveFailureReason = unkeptDuplicatesReasonKey();
            return result;
        }
        result.notes = std::move(*collapsed);
        dropTrashCopiesOfLiveNotes(result);
        return result;
    }

    result.shouldCreateInitialNote = !QFileInfo::exists(m_paths.notes);
    result.notesFileState = NoteArchivePersistenceCoordinator::fileState(m_paths.notes);
    return result;
}

DiskLoadResult NoteDiskLoader::readArchiveFromDisk(const PrepareDataDirectory& prepare,
                                                   const SharedInboxImport& importInbox) const
{
    DiskLoadResult result = readDiskLoadResult();
    if (result.shouldCreateInitialNote && prepare) {
        prepare();
        result = readDiskLoadResult();
    }
    if (!result.archiveCorrupted && importInbox) {
        const SharedNoteInbox::ImportOutcome imported = importInbox();
        if (imported.merged) {
            result = readDiskLoadResult();
            result.didImportSharedNotes = !result.archiveCorrupted;
        }
        result.rejectedSharedNotes = imported.rejected;
        result.refusedShareFile = imported.refusedFile;
        result.shareInboxPostponed = imported.postponed;
    }
    return result;
}

} // namespace pinwharf
