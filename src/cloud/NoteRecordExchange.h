#pragma once

#include "cloud/CloudKitNoteSyncError.h"
#include "cloud/NoteSyncMerge.h"
#include "platform/cloud/CloudDatabase.h"

#include <functional>

namespace pinwharf {

/// The `syncUpdatedAt` of each note as the server last confirmed it (accepted in a download or saved with a
/// version), kept in "cloud-note-versions.json" (0600, written atomically) so that an edit the server never
/// saw is recognised after a restart. A note with no entry counts as confirmed.
class ConfirmedNoteVersions {
public:
    static inline const QString fileName = QStringLiteral("cloud-note-versions.json");

    ConfirmedNoteVersions() = default;
    /// Reads the file of `dataFolder` (an unreadable file reads as empty).
    explicit ConfirmedNoteVersions(QString dataFolder);

    void confirm(const QUuid& id, Date syncUpdatedAt);
    void forget(const QUuid& id);
    /// True when the note holds an edit after the confirmed version.
    [[nodiscard]] bool isUnconfirmedEdit(const NoteRecord& note) const;
    [[nodiscard]] const NoteDeletionDates& entries() const { return m_entries; }
    /// Writes the file when something changed since the last write.
    void save();

private:
    QString m_path;
    NoteDeletionDates m_entries;
    bool m_dirty = false;
};

/// What a note sync keeps between calls: the version cache (memory only) and the confirmed versions.
struct NoteSyncState {
    QHash<QUuid, CachedRemoteNote> cachedRemoteNotes;
    ConfirmedNoteVersions confirmed;
    /// The confirmed versions are read from their file at the first note sync.
    bool confirmedLoaded = false;
};

/// The versions one exchange met. A version the server now holds counts as confirmed here at once only when it
/// is the note this computer holds (`held`); a downloaded one, or one saved from a merge or as a copy, only once
/// the exchange's result has been applied here (`onceApplied`): a result set aside for an edit made during the
/// exchange leaves those unseen.
struct NoteExchangeVersions {
    const QHash<QUuid, NoteRecord>& held;
    NoteDeletionDates onceApplied;

    void downloaded(const NoteRecord& note);
    void saved(const NoteRecord& note, ConfirmedNoteVersions& confirmed);
};

/// A save refused as a whole: `conflictNoteIDs` is set when records changed on the server meanwhile.
struct NoteSaveError {
    CloudError error;
    std::optional<QSet<QUuid>> conflictNoteIDs;
};

struct NoteSaveResult {
    QList<CloudRecordFailure> failures;
    QHash<QUuid, RemoteNoteVersion> versions;
};

template <class T>
using NoteSaveOutcome = std::expected<T, NoteSaveError>;

inline constexpr int kNoteDownloadBatch = 32;
inline constexpr int kNoteUploadBatch = 200;

// All of these block: run them on the service's queue.

/// Every note record with its two date fields only, page after page.
[[nodiscard]] CloudResult<QList<CloudRecord>> queryAllNoteRecords(CloudDatabase& database);
/// A query refused because the note record type does not exist yet.
[[nodiscard]] bool isMissingRecordTypeError(const CloudError& error);
/// Downloads what the version cache cannot stand in for, 32 records a request; replaces the cache on success.
/// What it downloads is not confirmed here (see `NoteExchangeVersions`).
[[nodiscard]] CloudResult<FetchedNotes> fetchNotes(CloudDatabase& database, const QList<CloudRecord>& records,
                                                   const QHash<QUuid, NoteRecord>& localByID,
                                                   const NoteDeletionDates& localDeletions,
                                                   const QSet<QUuid>& forceFetch, NoteSyncState& state);
/// Saves not atomically; halves a batch the server finds too large down to single records.
[[nodiscard]] NoteSaveOutcome<NoteSaveResult> saveNoteRecords(CloudDatabase& database, const QList<CloudRecord>& records);
/// Uploads notes 200 at a time, then deletion markers 200 at a time; the per-record failures.
[[nodiscard]] NoteSaveOutcome<QList<CloudRecordFailure>>
uploadNoteChanges(CloudDatabase& database, const QList<NoteRecord>& notes, const NoteDeletionDates& deletions,
                  const QHash<QUuid, CloudRecord>& existing, NoteSyncState& state, NoteExchangeVersions& seen);

/// One complete exchange of the notes: account, query, download, merge keeping both sides of a note changed on
/// both (conflict copies, joined tags and pins), upload, and up to two retries after a conflict.
[[nodiscard]] CloudSyncResult<NoteCloudSnapshot> syncNotesBlocking(CloudDatabase& database, NoteSyncState& state,
                                                                   const QList<NoteRecord>& notes,
                                                                   const NoteDeletionDates& deletions,
                                                                   const std::optional<QString>& expectedAccount,
                                                                   const std::function<Date()>& now);

} // namespace pinwharf
