#pragma once

#include "model/NoteRecord.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/SerialQueue.h"
#include "storage/DeletedNoteRecord.h"
#include "storage/NoteArchivePaths.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pinwharf {

/// A failed save, as the store logs and shows it.
struct NotePersistenceError {
    QString domain;
    qint64 code = 0;
    QString description;

    [[nodiscard]] static NotePersistenceError fromFile(const FileError& error);
    [[nodiscard]] static NotePersistenceError fromDecode(const DecodeError& error);
    friend bool operator==(const NotePersistenceError&, const NotePersistenceError&) = default;
};

/// The only writer of "notes.json" and "deleted-notes.json".
///
/// Requests coalesce: the first request found idle starts a run 0.15 s later; requests arriving before it
/// starts replace the waiting one (its completion is never called); one arriving during a write waits for
/// a further run 0.15 s after that write. Each write happens under the exclusive file lock: when another
/// process changed "notes.json" since this coordinator last left it, its notes that are neither in the
/// request nor recorded as deleted are taken into the new file; a changed file that cannot be read or
/// decoded is never overwritten. The file is replaced crash-safely (temporary file, fsync, rename, folder
/// fsync); temporary files left by a killed process are removed under the same lock.
class NoteArchivePersistenceCoordinator : public std::enable_shared_from_this<NoteArchivePersistenceCoordinator> {
public:
    static constexpr double writeDelaySeconds = 0.15;

    /// Identity of "notes.json" on disk (stat: nanosecond mtime, size, inode, device).
    struct FileState {
        qint64 mtimeSeconds = 0;
        qint64 mtimeNanoseconds = 0;
        quint64 size = 0;
        quint64 fileNumber = 0;
        quint64 device = 0;
        friend bool operator==(const FileState&, const FileState&) = default;
    };

    struct Request {
        QList<NoteRecord> notes;
        DeletedNoteDates deletedNoteDates;
        /// Carried back in the result only; the store deletes them once the write is confirmed.
        QSet<QString> attachmentPathsToDelete;
        qint64 revision = 0;
    };

    struct Result {
        Request request;
        /// The notes as written (on failure, as far as they had been built).
        QList<NoteRecord> persistedNotes;
        /// True when `persistedNotes` differs from the request's notes; always false on failure.
        bool shouldUpdateInMemory = false;
        std::optional<NotePersistenceError> error;
    };

    using Completion = std::function<void(const Result&)>;
    /// Writes the bytes of "notes.json" to the path; the seam that tests use to make writes fail.
    using NotesFileWriter = std::function<FileResult<>(const QString& path, const QByteArray& bytes)>;
    /// Moves inline attachment bytes into attachment files; true when any attachment changed.
    using AttachmentExternalizer = std::function<bool(QList<NoteRecord>& notes)>;

    struct Options {
        NotesFileWriter notesFileWriter;       // default: crash-safe replacement
        AttachmentExternalizer externalizer;   // default: none
    };

    /// `completionContext` is the object on whose thread completions run (the store); none run once it is gone.
    [[nodiscard]] static std::shared_ptr<NoteArchivePersistenceCoordinator>
    create(SerialQueue& queue, Clock& clock, NoteArchivePaths paths, QObject* completionContext, Options options = {});

    NoteArchivePersistenceCoordinator(const NoteArchivePersistenceCoordinator&) = delete;
    NoteArchivePersistenceCoordinator& operator=(const NoteArchivePersistenceCoordinator&) = delete;

    void schedule(Request request, Completion completion);
    /// Drops the request waiting for its run, if any, as the next `schedule` would (its completion is never
    /// called). A caller about to change its notes in place and then schedule them does this first, so that
    /// the waiting request's share of the list does not force a copy of every note.
    void withdrawPendingRequest();
    /// For quitting: writes the request waiting out its delay now, and returns once the queue has run
    /// everything handed to it before (its completion is posted as usual).
    void writePendingRequestNow();
    /// Asynchronously on the queue: the store now holds these notes, so they need no further carrying over.
    void acknowledgeExternalNotes(QSet<QUuid> ids);

    [[nodiscard]] std::optional<FileState> knownNotesFileState() const;
    void setKnownNotesFileState(std::optional<FileState> state);

    /// Absent when the file does not exist or cannot be inspected.
    [[nodiscard]] static std::optional<FileState> fileState(const QString& path);
    /// Temporary sibling, fsync, rename, folder fsync; the old or the whole new file, never a partial one.
    [[nodiscard]] static FileResult<> writeFileAtomically(const QString& path, const QByteArray& bytes);

    [[nodiscard]] const NoteArchivePaths& paths() const { return m_paths; }

private:
    NoteArchivePersistenceCoordinator(SerialQueue& queue, Clock& clock, NoteArchivePaths paths,
                                      QObject* completionContext, Options options);

    struct PendingWork {
        Request request;
        Completion completion;
    };

    void queueRun();
    void runPendingWork();
    /// On the queue: takes the waiting request, if any, writes it and posts its completion.
    void writeTakenWork();
    void finishRun();
    [[nodiscard]] Result write(const Request& request);
    [[nodiscard]] std::expected<std::optional<FileState>, NotePersistenceError>
    writeNotesFile(std::optional<FileState> known, QList<NoteRecord>& notes, const DeletedNoteDates& deleted,
                   bool& shouldUpdateInMemory);

    SerialQueue& m_queue;
    Clock& m_clock;
    const NoteArchivePaths m_paths;
    const QPointer<QObject> m_completionContext;
    Options m_options;

    mutable std::mutex m_stateLock;
    std::optional<PendingWork> m_pendingWork;        // guarded by m_stateLock
    bool m_isRunning = false;                         // guarded by m_stateLock
    std::optional<FileState> m_knownNotesFileState;   // guarded by m_stateLock

    /// Only touched on the queue.
    QHash<QUuid, NoteRecord> m_unacknowledgedExternalNotes;
};

} // namespace pinwharf
