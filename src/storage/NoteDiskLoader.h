#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "storage/DeletedNoteRecord.h"
#include "storage/NoteArchivePaths.h"
#include "storage/NoteArchivePersistenceCoordinator.h"
#include "storage/NoteTrashItem.h"
#include "storage/ShareInbox.h"

#include <functional>

namespace pinwharf {

/// What one disk load found; made off the GUI thread and applied on it.
struct DiskLoadResult {
    /// Absent when no notes file exists or it cannot be read or decoded.
    std::optional<QList<NoteRecord>> notes;
    DeletedNoteDates deletedNoteDates;
    /// No notes file existed (checked twice).
    bool shouldCreateInitialNote = false;
    QList<NoteTrashItem> trashItems;
    std::optional<NoteArchivePersistenceCoordinator::FileState> notesFileState;
    /// The notes file exists but cannot be read or decoded, or holds duplicates that could not be kept aside.
    bool archiveCorrupted = false;
    /// Present exactly when `archiveCorrupted`: the reason's text key, said in the app language when shown (the
    /// parser's own words go to the log only).
    std::optional<QString> archiveFailureReason;
    /// The share inbox was merged into the notes file during this load and the file could then be read.
    bool didImportSharedNotes = false;
    /// Share-inbox elements this load could not decode and set aside.
    qsizetype rejectedSharedNotes = 0;
    /// The share-inbox file this load refused to read; nothing was imported.
    std::optional<QString> refusedShareFile;
    /// The share inbox was locked elsewhere past the wait and left for a later load.
    bool shareInboxPostponed = false;
    /// Trash items left out because "notes.json" holds the same note: the trash file needs writing.
    bool droppedTrashCopiesOfLiveNotes = false;
};

/// The background half of the note store's load. Stateless; safe on any thread.
class NoteDiskLoader {
public:
    /// The share-inbox import (merges inbox notes into "notes.json").
    using SharedInboxImport = std::function<SharedNoteInbox::ImportOutcome()>;
    /// Creates the data folder and runs the one-time copy from the legacy folder.
    using PrepareDataDirectory = std::function<void()>;

    NoteDiskLoader(NoteArchivePaths paths, Clock& clock) : m_paths(std::move(paths)), m_clock(clock) {}

    /// Reads the three files once. An unreadable notes file is copied into "Recovery" (once per content).
    /// Duplicate note ids in the file collapse to the later copy; the others are kept in "Recovery", and when that
    /// copy fails the load is the unreadable file's (recovery mode, no notes). A trash item
    /// whose note "notes.json" holds as it is, or restored from it, is left out (a kill between the two files'
    /// writes of a trash or a restore leaves one).
    [[nodiscard]] DiskLoadResult readDiskLoadResult() const;

    /// The whole background step: read; without a notes file prepare the data folder and read again;
    /// unless the notes file is unreadable import the share inbox and read again when it merged notes.
    [[nodiscard]] DiskLoadResult readArchiveFromDisk(const PrepareDataDirectory& prepare,
                                                     const SharedInboxImport& importInbox) const;

    /// The text shown when notes the load would leave out of a duplicate id cannot be copied into "Recovery".
    [[nodiscard]] static QString unkeptDuplicatesReason();

private:
    NoteArchivePaths m_paths;
    Clock& m_clock;
};

} // namespace pinwharf
