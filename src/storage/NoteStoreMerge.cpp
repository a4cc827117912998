// The note store's merge of two notes and its undo.
#include "platform/Characters.h"
#include "storage/NoteStore.h"

#include "model/DateTexts.h"
#include "platform/Json.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NotePersistenceLog.h"
#include "storage/RichTextSupport.h"
#include "storage/TagMaintenance.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace pinwharf {

namespace {

// Turns two notes into one and can take that back. The merge builds the new note completely from
// copies of its sources before it changes the store, so every refusal leaves the store as it was.
// It then records the sources as deleted, swaps them for the merged note and hands out a token
// that holds the originals. Until the undo window closes, the sources' attachment files count as
// in use. Undo removes the merged note, or moves it to the trash if it was edited, and puts the
// originals back.
bool isPlaceholderTitle(const QString& title)
{
    return title == QStringLiteral("随手记") || title == QStringLiteral("未命名随手记");
}

/// Trimmed titles; of the non-placeholder ones the longest (the earlier on a tie), else the first source's.
QString mergedTitle(const QList<NoteRecord>& sources)
{
    QStringList trimmed;
    for (const NoteRecord& source : sources)
        trimmed.push_back(source.title.trimmed());
    std::optional<QString> best;
    // Below any real length, so the first title that counts is taken whatever its length.
    qsizetype bestLength = -1;
    for (const QString& title : std::as_const(trimmed)) {
        if (title.isEmpty() || isPlaceholderTitle(title))
            continue;
        const qsizetype length = characterCount(title);
        if (length > bestLength) {
            best = title;
            bestLength = length;
        }
    }
    // With no title worth keeping, the first source decides: "未命名随手记" before an empty title stays,
    // while an empty title before "未命名随手记" ends as "随手记".
    QString title = best.value_or(trimmed.isEmpty() ? QString() : trimmed.first());
    return title.isEmpty() ? QStringLiteral("随手记") : title;
}

bool isImage(const NoteAttachment& attachment) { return attachment.contentType.toLower().startsWith(u"image/"); }

// An image outranks audio: a note with one recording and one picture becomes a screenshot, and
// voice needs audio with no image at all.
MemorySourceKind mergedSourceKind(const QList<NoteAttachment>& attachments)
{
    if (std::any_of(attachments.cbegin(), attachments.cend(), isImage))
        return MemorySourceKind::screenshot;
    if (std::any_of(attachments.cbegin(), attachments.cend(),
                    [](const NoteAttachment& a) { return a.contentType.toLower().startsWith(u"audio/"); }))
        return MemorySourceKind::voice;
    return MemorySourceKind::text;
}

// Keeps the order of the attachments, so a comparison of two such lists also notices a reordering.
QList<QUuid> attachmentIDs(const NoteRecord& note)
{
    QList<QUuid> ids;
    for (const NoteAttachment& attachment : note.attachments)
        ids.push_back(attachment.id);
    return ids;
}

/// Whether the merged note changed after the merge made it. Saving may move attachment bytes into files,
/// which is no edit, so attachments count by id only.
bool wasEditedSinceMerge(const NoteRecord& now, const NoteRecord& made)
{
    // A change to a field not compared here, such as the pin, counts only if it also moved one of
    // the two dates.
    return now.syncUpdatedAt != made.syncUpdatedAt || now.preservedUpdatedAt != made.preservedUpdatedAt
        || now.title != made.title || now.richTextData != made.richTextData || now.tags != made.tags
        || attachmentIDs(now) != attachmentIDs(made);
}

} // namespace

// Puts images before everything else, each group in source order. An image id is taken once, at
// its first appearance; other attachments are not checked for repeats. Sources holding [audio A,
// image X] and [image X, image Y] give [X, Y, A].
QList<NoteAttachment> NoteStore::mergedAttachments(const QList<NoteRecord>& sources)
{
    QList<NoteAttachment> images;
    QList<NoteAttachment> others;
    QSet<QUuid> imageIDs;
    for (const NoteRecord& source : sources) {
        for (const NoteAttachment& attachment : source.attachments) {
            if (!isImage(attachment)) {
                others.push_back(attachment);
            } else if (!imageIDs.contains(attachment.id)) {
                imageIDs.insert(attachment.id);
                images.push_back(attachment);
            }
        }
    }
    return images + others;
}

// A source that is itself a merge passes on its recorded origins instead of itself, so the list
// stays flat: merging a note made from A and B with C lists A, B and C. An origin reached through
// both sources is listed once.
QList<NoteOriginalSource> NoteStore::mergedOriginalSources(const QList<NoteRecord>& sources)
{
    QList<NoteOriginalSource> entries;
    QSet<QUuid> seen;
    for (const NoteRecord& source : sources) {
        QList<NoteOriginalSource> own = source.originalSources;
        if (own.isEmpty())
            own = {NoteOriginalSource{source.id, source.title, source.createdAt, source.personalInferenceScope}};
        for (const NoteOriginalSource& entry : std::as_const(own)) {
            if (seen.contains(entry.id))
                continue;
            seen.insert(entry.id);
            entries.push_back(entry);
        }
    }
    // Oldest origin first; the stable sort leaves origins with equal dates in the order they were
    // collected.
    std::stable_sort(entries.begin(), entries.end(), [](const NoteOriginalSource& a, const NoteOriginalSource& b) {
        return Date(a.createdAt) < Date(b.createdAt);
    });
    return entries;
}

// Returns nothing when the store may not change, both ids are equal, a note is absent or not
// mergeable, or a body cannot be read or encoded.
std::optional<NoteStore::MergeUndoToken> NoteStore::mergeNotes(const QUuid& first, const QUuid& second)
{
    if (!canMutateNotes() || first == second)
        return std::nullopt;
    // These are copies, so they outlive the removal from the store further down and can go into
    // the undo token.
    const std::optional<NoteRecord> firstNote = noteByID(first);
    const std::optional<NoteRecord> secondNote = noteByID(second);
    if (!firstNote || !secondNote || !firstNote->isMergeable() || !secondNote->isMergeable())
        return std::nullopt;

    // Oldest first, and the first argument leads on equal dates. Title, body, attachments and
    // reminder follow this order; tags, collections and the undo token follow the order of the
    // arguments.
    QList<NoteRecord> sources{*firstNote, *secondNote};
    std::stable_sort(sources.begin(), sources.end(),
                     [](const NoteRecord& a, const NoteRecord& b) { return Date(a.createdAt) < Date(b.createdAt); });

    AttributedText body;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const NoteRecord& source = sources.at(i);
        bool readable = true;
        const AttributedText text = attributedText(source, &readable);
        // The sources go with the merge: one that reads as empty text would be lost.
        if (!readable) {
            qCWarning(lcNotePersistence).noquote() << "event=merge_body_unreadable id=" + uuidString(source.id);
            return std::nullopt;
        }
        // The divider stands only between the notes, while each note is followed by its own line
        // of origin: older text, its line, divider, newer text, its line.
        if (i > 0)
            body.append(AttributedText(QStringLiteral("\n\n\u2E3B\n\n")));
        body.append(text);
        body.append(AttributedText(QStringLiteral("\n\u2014\u2014来自") + formatLongDateTime(source.createdAt)
                                   + QStringLiteral("的记录")));
    }

    const Date now = m_clock.now();
    NoteRecord merged;
    merged.title = mergedTitle(sources);
    merged.richTextData = notebody::richTextData(body);
    // The sources are about to go: never replace them with an empty body.
    const bool sourcesHaveBody = std::any_of(sources.begin(), sources.end(),
                                             [](const NoteRecord& n) { return !n.richTextData.isEmpty(); });
    if (merged.richTextData.isEmpty() && sourcesHaveBody) {
        qCCritical(lcNotePersistence).noquote() << "event=merge_body_encode_failure";
        return std::nullopt;
    }
    merged.attachments = mergedAttachments(sources);
    merged.createdAt = sources.first().createdAt;
    merged.markUpdated(now);
    merged.tags = notebody::normalizeTags(firstNote->tags + secondNote->tags);
    // A tag the user gave either source stays the user's.
    QStringList automaticTags =
        withoutUserTags(notebody::normalizeTags(remainingAutomaticTags(*firstNote) + remainingAutomaticTags(*secondNote)),
                        userAddedTags(*firstNote) + userAddedTags(*secondNote));
    // Keeps the automatic tags a subset of the note's tags, should normalising the combined list
    // have left one out.
    automaticTags.removeIf([&](const QString& tag) { return !merged.tags.contains(tag); });
    merged.automaticallyGeneratedTags = std::move(automaticTags);
    // A reminder made from a source goes on with the merged note (the older source's first), so that none is
    // written again for the same intent; without one, a pending proposal goes on.
    const auto hasReminder = [](const NoteRecord& n) { return n.locallyCreatedReminderID.has_value(); };
    const auto hasProposal = [](const NoteRecord& n) { return n.pendingReminderSuggestion.has_value(); };
    if (const auto made = std::find_if(sources.cbegin(), sources.cend(), hasReminder); made != sources.cend()) {
        merged.locallyCreatedReminderID = made->locallyCreatedReminderID;
        merged.locallyCreatedReminderContentSignature = made->locallyCreatedReminderContentSignature;
    } else if (const auto proposed = std::find_if(sources.cbegin(), sources.cend(), hasProposal);
               proposed != sources.cend()) {
        merged.pendingReminderSuggestion = proposed->pendingReminderSuggestion;
    }
    merged.isPinned = firstNote->isPinned || secondNote->isPinned;
    // Reads the merged attachments, so it has to come after they are set.
    merged.sourceKind = mergedSourceKind(merged.attachments);
    // One source that is not eligible is enough to make the whole merged note reference material.
    merged.personalInferenceScope = firstNote->isPersonalInferenceEligible() && secondNote->isPersonalInferenceEligible()
                                        ? NotePersonalInferenceScope::userAuthored
                                        : NotePersonalInferenceScope::referenceMaterial;
    // Stays unset until a source has a duration, which keeps "no audio" apart from zero seconds:
    // 12.5 and none give 12.5, none and none leave the field unset.
    std::optional<double> duration;
    for (const NoteRecord& source : std::as_const(sources))
        if (source.audioDuration)
            duration = duration.value_or(0.0) + double(*source.audioDuration);
    if (duration)
        merged.audioDuration = *duration;
    merged.originalSources = mergedOriginalSources(sources);
    // On a key both notes have, the first argument's value wins, whichever note is older.
    QMap<QString, QString> memberships = firstNote->collectionMemberships.value_or(QMap<QString, QString>{});
    if (secondNote->collectionMemberships)
        for (auto it = secondNote->collectionMemberships->cbegin(); it != secondNote->collectionMemberships->cend(); ++it)
            if (!memberships.contains(it.key()))
                memberships.insert(it.key(), it.value());
    if (memberships.isEmpty())
        merged.collectionMemberships.reset();
    else
        merged.collectionMemberships = std::move(memberships);
    merged.isTutorialDemo = firstNote->isTutorialDemo && secondNote->isTutorialDemo;
    merged.lastContentEditor = NoteContentEditor::makeUserEditor(merged.displayDate());

    // The first step that reaches outside the new note; nothing after it may refuse the merge. The
    // sources are still in the store at this point.
    m_neighbours.relationships->archiveMergedSources(sources, merged, *this);

    // Never earlier than the last change of either source, even if that lies ahead of this clock:
    // at 10:00 with a source changed at 10:05, both deletions are dated 10:05.
    const Date deletionDate = std::max({now, Date(firstNote->syncUpdatedAt), Date(secondNote->syncUpdatedAt)});
    for (const QUuid& id : {first, second}) {
        dropTextCaches(id);
        m_deletedNoteDates.insert(id, deletionDate);
    }

    QList<NoteRecord> notes = m_notes;
    notes.removeIf([&](const NoteRecord& note) { return note.id == first || note.id == second; });
    setNotes(std::move(notes));
    reindexNotes();
    // The list was moved into the store above, so it has to be read again before it is used.
    notes = m_notes;
    notes.prepend(merged);
    setNotes(std::move(notes));
    reindexNotes();

    // The selection moves only now that the merged note is in the store and indexed.
    if (m_selectedNoteID && (*m_selectedNoteID == first || *m_selectedNoteID == second))
        setSelectedNoteID(merged.id);
    // Entered before the save is scheduled, because the cleanup after a save deletes files that
    // neither a note, the trash nor this table names.
    m_undoableMergeSources.insert(merged.id, {*firstNote, *secondNote});
    QPointer<NoteStore> self(this);
    m_clock.schedule(kMergeUndoWindow, this, [self, id = merged.id] {
        if (self)
            self->endMergeUndoWindow(id);
    });
    scheduleSave();
    // Carries the merged note as it was made, for undo to tell later edits by, and the deletion
    // date that the restored notes have to pass.
    return MergeUndoToken{merged.id, {*firstNote, *secondNote}, deletionDate, merged};
}

// Adds to the given set without clearing it, so the caller can gather paths from several places.
void NoteStore::collectUndoableMergePaths(QSet<QString>& into) const
{
    for (const QList<NoteRecord>& sources : m_undoableMergeSources)
        for (const NoteRecord& source : sources)
            collectStoragePaths(source, into);
}

void NoteStore::endMergeUndoWindow(const QUuid& mergedNoteID)
{
    // An undo has already taken the entry out; the timer still fires then and ends here.
    if (!m_undoableMergeSources.remove(mergedNoteID))
        return;
    // With everything saved the notes in memory are those on disk: a file held back for the sources, that no
    // note names any more, can go now rather than with some later save.
    if (m_localDataHealthState == DataHealthState::healthy && !m_diskLoadRunning)
        deleteUnusedAttachmentFiles(m_pendingAttachmentDeletionPaths, m_notes);
}

// Refuses only while the store may not change. A merged note that has gone meanwhile does not stop
// the originals from coming back.
bool NoteStore::undoMerge(const MergeUndoToken& token)
{
    if (!canMutateNotes())
        return false;
    // The sources are back in the notes, which name their files from now on.
    m_undoableMergeSources.remove(token.mergedNoteID);
    m_neighbours.relationships->releaseArchivedSources(token.mergedNoteID, token.originalNotes);

    dropTextCaches(token.mergedNoteID);
    const Date now = m_clock.now();
    m_deletedNoteDates.insert(token.mergedNoteID, now);
    if (const auto current = noteByID(token.mergedNoteID); current && wasEditedSinceMerge(*current, token.mergedNote)) {
        // Edits made after the merge exist nowhere else: keep them restorable instead of deleting them.
        const Date trashDate = std::max(now, Date(current->syncUpdatedAt));
        addTrashItems({*current}, trashDate);
        // Replaces the date entered above, so that the deletion record and the trash item carry
        // the same one, not earlier than the last edit.
        m_deletedNoteDates.insert(token.mergedNoteID, trashDate);
        qCInfo(lcNotePersistence) << "event=merge_undo_kept_edited_note id=" << token.mergedNoteID;
    }

    QList<NoteRecord> notes = m_notes;
    notes.removeIf([&](const NoteRecord& note) { return note.id == token.mergedNoteID; });
    setNotes(std::move(notes));
    reindexNotes();

    for (NoteRecord original : token.originalNotes) {
        // An original that is already among the notes is left as it is, which avoids a second note
        // with the same id.
        if (noteByID(original.id))
            continue;
        // As from the trash: later than its deletion record, showing the date it showed before.
        original.markChangedKeepingDisplayDate(now, token.sourceDeletionDate);
        // A restored note must not keep its deletion record from the merge.
        m_deletedNoteDates.remove(original.id);
        notes = m_notes;
        notes.prepend(std::move(original));
        setNotes(std::move(notes));
        reindexNotes();
    }
    // Prepending one by one leaves the originals in reverse at the top; one sort at the end gives
    // each its proper place.
    notes = m_notes;
    sortIntoNoteOrder(notes);
    setNotes(std::move(notes));
    reindexNotes();

    // The first original is the first argument of the merge, not necessarily the older note. It is
    // selected only after it is back in the store.
    if (m_selectedNoteID && *m_selectedNoteID == token.mergedNoteID)
        setSelectedNoteID(token.originalNotes.isEmpty() ? std::nullopt
                                                        : std::optional<QUuid>(token.originalNotes.first().id));
    scheduleSave();
    return true;
}

} // namespace pinwharf
