/*
 * Saves the note list and the deletion dates on a queue, folding in notes that another process
 * added to the notes file. A scheduled request waits in a single slot until a delayed run takes
 * it, writes the notes file and then the deletion file, and posts the result to the completion
 * context. The state lock guards the slot, the running flag and the known file state, and is not
 * held during file work. The map of carried notes has no lock and is touched only on the queue.
 */
#include "storage/NoteArchivePersistenceCoordinator.h"

#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NoteRecoveryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace pinwharf {

NotePersistenceError NotePersistenceError::fromFile(const FileError& error)
{
    return {QStringLiteral("FileError"), static_cast<qint64>(error.code), error.message()};
}

NotePersistenceError NotePersistenceError::fromDecode(const DecodeError& error)
{
    // The code is fixed at 0; only the description tells one decode failure from another.
    return {QStringLiteral("DecodeError"), 0, error.describe()};
}

std::shared_ptr<NoteArchivePersistenceCoordinator>
NoteArchivePersistenceCoordinator::create(SerialQueue& queue, Clock& clock, NoteArchivePaths paths,
                                          QObject* completionContext, Options options)
{
    return std::shared_ptr<NoteArchivePersistenceCoordinator>(
        new NoteArchivePersistenceCoordinator(queue, clock, std::move(paths), completionContext, std::move(options)));
}

NoteArchivePersistenceCoordinator::NoteArchivePersistenceCoordinator(SerialQueue& queue, Clock& clock,
                                                                     NoteArchivePaths paths,
                                                                     QObject* completionContext, Options options)
    : m_queue(queue), m_clock(clock), m_paths(std::move(paths)), m_completionContext(completionContext),
      m_options(std::move(options))
{
    // Filling in the default here lets writeNotesFile call the writer unchecked. The externalizer
    // may stay empty and is tested before its call.
    if (!m_options.notesFileWriter)
        m_options.notesFileWriter = &NoteArchivePersistenceCoordinator::writeFileAtomically;
}

void NoteArchivePersistenceCoordinator::schedule(Request request, Completion completion)
{
    {
        std::lock_guard lock(m_stateLock);
        m_pendingWork = PendingWork{std::move(request), std::move(completion)};
        // While a run is queued or writing, filling the slot is enough, because finishRun looks
        // there before the running state ends.
        if (m_isRunning)
            return;
        m_isRunning = true;
    }
    queueRun();
}

void NoteArchivePersistenceCoordinator::withdrawPendingRequest()
{
    // Declared outside the lock's scope, so the request's notes and completion are destroyed after
    // the lock is released.
    std::optional<PendingWork> withdrawn;
    {
        std::lock_guard lock(m_stateLock);
        withdrawn.swap(m_pendingWork);
    }
    // A run already queued finds nothing and ends, or takes the request scheduled meanwhile.
}

void NoteArchivePersistenceCoordinator::queueRun()
{
    // The queued task does not keep the coordinator alive: if it is gone when the delay ends,
    // nothing is written.
    std::weak_ptr<NoteArchivePersistenceCoordinator> weak = weak_from_this();
    m_queue.asyncAfter(writeDelaySeconds, [weak] {
        if (auto self = weak.lock())
            self->runPendingWork();
    });
}

void NoteArchivePersistenceCoordinator::runPendingWork()
{
    writeTakenWork();
    finishRun();
}

void NoteArchivePersistenceCoordinator::writeTakenWork()
{
    std::optional<PendingWork> work;
    {
        std::lock_guard lock(m_stateLock);
        work.swap(m_pendingWork);
    }
    // The slot is empty when the request was withdrawn or writePendingRequestNow has already
    // written it.
    if (!work)
        return;
    Result result = write(work->request);
    if (m_completionContext) {
        QMetaObject::invokeMethod(
            m_completionContext.data(),
            [completion = std::move(work->completion), result = std::move(result)] { completion(result); },
            Qt::QueuedConnection);
    }
}

void NoteArchivePersistenceCoordinator::writePendingRequestNow()
{
    std::weak_ptr<NoteArchivePersistenceCoordinator> weak = weak_from_this();
    // The run queued after the delay still comes, finds nothing and ends the running state.
    m_queue.sync([weak] {
        // finishRun is left to the delayed run: clearing the flag here would let the next schedule
        // queue a second run beside the one still waiting.
        if (auto self = weak.lock())
            self->writeTakenWork();
    });
}

void NoteArchivePersistenceCoordinator::finishRun()
{
    {
        std::lock_guard lock(m_stateLock);
        // The slot is checked and the flag cleared under one lock. Otherwise schedule could store
        // a request in between, see a run still active and queue nothing, leaving that request
        // stranded.
        if (!m_pendingWork) {
            m_isRunning = false;
            return;
        }
    }
    queueRun();
}

void NoteArchivePersistenceCoordinator::acknowledgeExternalNotes(QSet<QUuid> ids)
{
    std::weak_ptr<NoteArchivePersistenceCoordinator> weak = weak_from_this();
    // Goes through the queue because write uses the map there without a lock, so an entry is not
    // removed in the middle of a write.
    m_queue.async([weak, ids = std::move(ids)] {
        if (auto self = weak.lock())
            for (const QUuid& id : ids)
                self->m_unacknowledgedExternalNotes.remove(id);
    });
}

std::optional<NoteArchivePersistenceCoordinator::FileState> NoteArchivePersistenceCoordinator::knownNotesFileState() const
{
    std::lock_guard lock(m_stateLock);
    return m_knownNotesFileState;
}

// With an absent state the next write treats an existing file as changed by someone else and
// merges it.
void NoteArchivePersistenceCoordinator::setKnownNotesFileState(std::optional<FileState> state)
{
    std::lock_guard lock(m_stateLock);
    m_knownNotesFileState = state;
}

std::optional<NoteArchivePersistenceCoordinator::FileState> NoteArchivePersistenceCoordinator::fileState(const QString& path)
{
    const auto identity = fileIdentity(path);
    if (!identity)
        return std::nullopt;
    return FileState{identity->mtimeSeconds, identity->mtimeNanoseconds, static_cast<quint64>(identity->size),
                     identity->inode, identity->device};
}

FileResult<> NoteArchivePersistenceCoordinator::writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    return pinwharf::writeFileAtomically(path, bytes, WriteDurability::crashSafe);
}

NoteArchivePersistenceCoordinator::Result NoteArchivePersistenceCoordinator::write(const Request& request)
{
    // Carried and merged notes go into this copy, so the request returns in the result as it came.
    QList<NoteRecord> notes = request.notes;
    bool shouldUpdateInMemory = false;

    // Notes the store now holds or has deleted need no carrying over.
    QSet<QUuid> requested;
    requested.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        requested.insert(note.id);
        m_unacknowledgedExternalNotes.remove(note.id);
    }
    // A carried note last changed at 10 is dropped when its deletion is dated 10 or later, and
    // stays when the deletion is dated 9.
    m_unacknowledgedExternalNotes.removeIf([&](const auto& entry) {
        return isDeletedByRecord(entry.key(), entry.value().syncUpdatedAt, request.deletedNoteDates);
    });
    // A request built before the store took in an earlier merge still writes those notes.
    for (const NoteRecord& carried : std::as_const(m_unacknowledgedExternalNotes)) {
        notes.push_back(carried);
        shouldUpdateInMemory = true;
    }

    const std::optional<FileState> known = knownNotesFileState();

    std::optional<NotePersistenceError> failure;
    std::optional<FileState> written;
    if (auto made = makePrivateDirectories(m_paths.folder()); !made) {
        failure = NotePersistenceError::fromFile(made.error());
    } else {
        auto locked = FileCoordinator::coordinate(m_paths.notes, FileCoordinator::Access::exclusive, [&] {
            auto state = writeNotesFile(known, notes, request.deletedNoteDates, shouldUpdateInMemory);
            if (state)
                written = *state;
            else
                failure = state.error();
        });
        if (!locked)
            failure = NotePersistenceError::fromFile(locked.error());
    }
    // The deletion file is left alone and the known state stays as it was, so the next write still
    // notices another process's change.
    if (failure)
        return {request, notes, false, failure};

    // Recorded before the deletion file is written: should that fail, the notes file is still this
    // coordinator's own and needs no merge next time.
    setKnownNotesFileState(written);

    const QByteArray deletedBytes = encodeDeletedNoteDates(request.deletedNoteDates);
    auto deletedWrite = FileCoordinator::with(m_paths.deletedNotes, FileCoordinator::Access::exclusive, [&] {
        removeStaleTemporaryFiles(m_paths.deletedNotes);
        return pinwharf::writeFileAtomically(m_paths.deletedNotes, deletedBytes);
    });
    // The notes file is already replaced at this point. Notes merged into it remain in the carried
    // map, so a later successful write can still report them to the store.
    if (!deletedWrite)
        return {request, notes, false, NotePersistenceError::fromFile(deletedWrite.error())};

    return {request, std::move(notes), shouldUpdateInMemory, std::nullopt};
}

std::expected<std::optional<NoteArchivePersistenceCoordinator::FileState>, NotePersistenceError>
NoteArchivePersistenceCoordinator::writeNotesFile(std::optional<FileState> known, QList<NoteRecord>& notes,
                                                  const DeletedNoteDates& deleted, bool& shouldUpdateInMemory)
{
    const QString& path = m_paths.notes;
    removeStaleTemporaryFiles(path);

    const std::optional<FileState> current = fileState(path);
    // Known A and current A skip the merge; known none and current A read the file; known A and no
    // current file just write a new one, as there is nothing to merge.
    if (current != known && current) {
        // Someone else changed the file: read it and take in the notes only it has.
        auto bytes = readWholeFile(path);
        if (!bytes)
            return std::unexpected(NotePersistenceError::fromFile(bytes.error()));
        auto decoded = decodeJson<QList<NoteRecord>>(*bytes);
        if (!decoded)
            return std::unexpected(NotePersistenceError::fromDecode(decoded.error()));
        // Their copies left out must reach "Recovery" before the file that holds them is replaced.
        auto outside =
            NoteRecoveryFolder(m_paths.recoveryFolder()).collapseDuplicates(std::move(*decoded), m_clock.now());
        if (!outside)
            return std::unexpected(NotePersistenceError::fromFile(outside.error()));

        QSet<QUuid> inMemory;
        inMemory.reserve(notes.size());
        for (const NoteRecord& note : notes)
            inMemory.insert(note.id);
        for (NoteRecord& note : *outside) {
            if (inMemory.contains(note.id) || isDeletedByRecord(note.id, note.syncUpdatedAt, deleted))
                continue;
            // After this write the known state matches the file, so the next write does not read
            // it again. Without this entry, a request still lacking the note would drop it from
            // disk. The copy must come before the move below.
            m_unacknowledgedExternalNotes.insert(note.id, note);
            notes.push_back(std::move(note));
            shouldUpdateInMemory = true;
        }
    }
    // Carried and merged notes were appended at the end and need their place; otherwise the
    // request's own order is kept.
    if (shouldUpdateInMemory)
        sortIntoNoteOrder(notes);
    // Runs after the merge so that notes taken in are covered too, and before encoding so that the
    // text holds its changes.
    if (m_options.externalizer && m_options.externalizer(notes))
        shouldUpdateInMemory = true;

    const FileResult<QByteArray> text = notebody::fileText(notes, path);
    if (!text)
        return std::unexpected(NotePersistenceError::fromFile(text.error()));
    if (auto result = m_options.notesFileWriter(path, *text); !result)
        return std::unexpected(NotePersistenceError::fromFile(result.error()));
    // Taken while the lock is still held. Taken later, it could describe another process's newer
    // file, whose added notes the next write would then overwrite without a merge.
    return fileState(path);
}

} // namespace pinwharf
