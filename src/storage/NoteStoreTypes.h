#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// Combined health of the local notes archive and the cloud sync. Never stored.
enum class DataHealthState {
    healthy,
    /// A save is queued and not yet confirmed.
    localWritePending,
    /// The last save failed and will be retried.
    localWriteFailed,
    /// "notes.json" cannot be read: recovery mode.
    archiveCorrupted,
    /// The last sync left some records waiting for a retry.
    cloudSyncPartial,
    /// The last sync ended in a version conflict with the server.
    cloudConflict,
};

/// The page that asked the notes page to open a note. Never stored.
enum class NoteOpenOrigin { notes, today, imageFeed, memoryReview, personalMemory };

} // namespace pinwharf
