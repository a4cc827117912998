#include "storage/IncomingAttachmentIDs.h"
#include "storage/NoteOrder.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteStore.h"

namespace pinwharf {

std::optional<NoteStore::ImportedNotesOutcome> NoteStore::addImportedNotes(const QList<NoteRecord>& records)
{
    if (!canMutateNotes())
        return std::nullopt;

    // The notes may have changed since the records were filtered, so ids are checked again here; content is not.
    QSet<QUuid> ids;
    ids.reserve(m_notes.size() + records.size());
    for (const NoteRecord& note : std::as_const(m_notes))
        ids.insert(note.id);

    // A backup's attachments keep their ids; one already used for other bytes would take over that file.
    IncomingAttachmentIDs attachmentIDs;
    attachmentIDs.addStored(m_notes);
    for (const NoteTrashItem& item : std::as_const(m_trashItems))
        attachmentIDs.addStored(item.note);
    for (const NoteTrashItem& item : std::as_const(m_trashItemsAwaitingRestoreSave))
        attachmentIDs.addStored(item.note);

    ImportedNotesOutcome outcome;
    QList<NoteRecord> added;
    qsizetype renamedAttachments = 0;
    for (const NoteRecord& record : records) {
        if (ids.contains(record.id)) {
            ++outcome.alreadyPresentCount;
            continue;
        }
        ids.insert(record.id);
        added.push_back(record);
        renamedAttachments += attachmentIDs.admit(added.back());
    }
    if (renamedAttachments > 0)
        qCWarning(lcNotePersistence) << "event=import_attachment_ids_replaced count=" << renamedAttachments;
    outcome.addedCount = added.size();
    if (added.isEmpty())
        return outcome;

    // A deletion record left in place would make the next save or sync drop the note again.
    for (const NoteRecord& note : std::as_const(added))
        removeDeletedNoteDate(note.id);

    QList<NoteRecord> notes = m_notes;
    notes.append(added);
    setNotes(std::move(notes));
    reindexNotes();
    // Appended after the existing notes, so the stable sort keeps those ahead on equal keys.
    QList<NoteRecord> sorted = m_notes;
    sortIntoNoteOrder(sorted);
    setNotes(std::move(sorted));
    reindexNotes();
    setSelectedNoteID(added.first().id);
    scheduleSave();
    return outcome;
}

} // namespace pinwharf
