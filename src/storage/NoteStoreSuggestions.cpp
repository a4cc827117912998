/*
 * Writes generated tags, reminders, action suggestions, article data and AI output into stored
 * notes. Each mutating method first asks canMutateNotes, finds the note by id, edits a copy and
 * hands it to storeEditedNote; applyAIActionResult instead replaces the list itself so that it can
 * also fill both text caches. Suggestions computed from a snapshot carry the title and text they
 * were made from, and are dropped without notice when the note has changed since. Unknown ids
 * leave the store as it was.
 */
#include "storage/NoteStore.h"

#include "storage/NoteBodyText.h"
#include "storage/NotePersistenceLog.h"
#include "storage/RichTextSupport.h"
#include "storage/TagMaintenance.h"

namespace pinwharf {

// expectedContent must be trimmed the way trimmedNoteText trims, or the comparison fails even for
// an unedited note. Unlike applyAutomaticTags, this needs no pending schedule and leaves the
// generation count alone.
void NoteStore::applySuggestedTags(const QStringList& tags, const QUuid& id, const QString& expectedTitle,
                                   const QString& expectedContent)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0 || m_notes.at(i).title != expectedTitle || trimmedNoteText(m_notes.at(i)) != expectedContent)
        return;
    AppliedTags applied = applyingAITags(m_notes.at(i), tags);
    // An unchanged result ends here, so repeating the same suggestion causes no store and no save.
    if (applied.tags == m_notes.at(i).tags && applied.automaticTags == m_notes.at(i).automaticallyGeneratedTags)
        return;
    NoteRecord note = m_notes.at(i);
    note.tags = std::move(applied.tags);
    note.automaticallyGeneratedTags = std::move(applied.automaticTags);
    storeEditedNote(i, std::move(note));
}

// Counts as one of the three generations that isEligibleForAutomaticTagging allows, and makes
// scheduleAutomaticTagging skip this same content later. A pending schedule is left in place.
void NoteStore::recordTaggedSignature(const QUuid& id, const QString& signature)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return;
    NoteRecord note = m_notes.at(i);
    ++note.automaticTagGenerationCount;
    note.lastAutomaticallyTaggedContentSignature = signature;
    storeEditedNote(i, std::move(note));
}

void NoteStore::applySuggestedReminder(const NoteReminderSuggestion& suggestion, const QUuid& id,
                                       const QString& expectedTitle, const QString& expectedContent)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    // A note that already has a local reminder takes no further suggestion. An earlier pending
    // suggestion does not block; it is overwritten.
    if (i < 0 || m_notes.at(i).locallyCreatedReminderID || m_notes.at(i).title != expectedTitle
        || trimmedNoteText(m_notes.at(i)) != expectedContent)
        return;
    NoteRecord note = m_notes.at(i);
    note.pendingReminderSuggestion = suggestion;
    storeEditedNote(i, std::move(note));
}

void NoteStore::applySuggestedAIAction(const QString& actionTitle, const QString& signature, const QUuid& id,
                                       const QString& expectedTitle, const QString& expectedContent)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return;
    const NoteRecord& current = m_notes.at(i);
    // One suggestion at a time, and none after a result was consumed. A dismissal blocks only its
    // own signature here, so different content can bring a new suggestion.
    if (current.hasConsumedAIActionSuggestion || current.pendingAIActionSuggestion
        || current.dismissedAIActionSignature == signature || current.title != expectedTitle
        || trimmedNoteText(current) != expectedContent)
        return;
    NoteRecord note = m_notes.at(i);
    note.pendingAIActionSuggestion = NoteAIActionSuggestion{actionTitle, signature};
    storeEditedNote(i, std::move(note));
}

bool NoteStore::hasLocallyCreatedReminder(const QUuid& id) const
{
    const qsizetype i = indexOfNote(id);
    return i >= 0 && m_notes.at(i).locallyCreatedReminderID.has_value();
}

void NoteStore::recordLocallyCreatedReminder(const QString& reminderID, const QUuid& id, const QString& signature)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    // The first recorded reminder wins; a second call for the same note changes nothing, so the
    // stored ID keeps matching its content signature.
    if (i < 0 || m_notes.at(i).locallyCreatedReminderID)
        return;
    NoteRecord note = m_notes.at(i);
    note.locallyCreatedReminderID = reminderID;
    note.locallyCreatedReminderContentSignature = signature;
    note.pendingReminderSuggestion.reset();
    storeEditedNote(i, std::move(note));
}

void NoteStore::applyArticleOrganization(const QString& title, const QStringList& tags,
                                         const MemoryAnalysis& analysis, const QUuid& id)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return;
    NoteRecord note = m_notes.at(i);
    if (!title.isEmpty())
        note.title = title;
    // Must be read while the note still holds its previous automatic tags. After the assignment
    // below, the helper would be given the new automatic list instead.
    const QStringList userTags = userAddedTags(note);
    const QStringList automatic = notebody::normalizeTags(tags);
    note.automaticallyGeneratedTags = automatic;
    note.tags = notebody::normalizeTags(userTags + automatic);
    note.analysis = analysis;
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
}

void NoteStore::updateAnalysis(const MemoryAnalysis& analysis, const QUuid& id)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return;
    NoteRecord note = m_notes.at(i);
    note.analysis = analysis;
    note.markUpdated(m_clock.now());
    storeEditedNote(i, std::move(note));
}

// Appends the result to the body and returns true only once the note is replaced in memory; the
// disk save is merely scheduled. Every false return leaves the note, including its pending
// suggestion, untouched.
bool NoteStore::applyAIActionResult(const QString& result, const QUuid& id, const QString& editorName)
{
    if (!canMutateNotes())
        return false;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return false;
    const QString trimmedResult = trimmedTaggingText(result);
    if (trimmedResult.isEmpty())
        return false;

    NoteRecord note = m_notes.at(i);
    bool readable = true;
    AttributedText combined = attributedText(note, &readable);
    // Added to the empty text it reads as, the result would replace the body.
    if (!readable) {
        qCWarning(lcNotePersistence) << "event=ai_result_body_unreadable note=" << id;
        return false;
    }
    // The blank line separates the result from existing text only. Body "A" and result "B" give
    // "A", an empty line, the heading, then "B"; a blank body gets no separator.
    if (!trimmedTaggingText(combined.string()).isEmpty())
        combined.append(QStringLiteral("\n\n"), TextAttributes{});
    combined.append(QStringLiteral("AI 补充\n") + trimmedResult, TextAttributes{});
    QByteArray data = notebody::richTextData(combined);
    if (data.isEmpty()) {
        // Never trade a body for empty data: the caller reports the failure and the note stays as it was.
        qCWarning(lcNotePersistence) << "event=ai_result_not_encoded note=" << id;
        return false;
    }

    note.richTextData = data;
    note.hasConsumedAIActionSuggestion = true;
    note.pendingAIActionSuggestion.reset();
    note.markUpdated(m_clock.now());
    note.lastContentEditor = NoteContentEditor::makeAIEditor(editorName, note.displayDate());
    // Signs the combined text, so scheduleAutomaticTagging sees this content as already tagged and
    // does not queue a run for the appended text. Any schedule made for the old body is dropped
    // just below.
    note.lastAutomaticallyTaggedContentSignature =
        contentSignature(note.title, trimmedTaggingText(combined.string()));
    note.automaticTagDueDate.reset();
    note.automaticTagContentSignature.reset();

    QList<NoteRecord> notes = m_notes;
    notes[i] = std::move(note);
    setNotes(std::move(notes));
    reindexNotes();
    // Both caches pair the text with the exact bytes stored in the note, so the same data must go
    // into all three places.
    m_attributedTextCache.insert(id, {data, combined});
    m_plainTextCache.insert(id, {data, combined.string()});
    scheduleSave();
    return true;
}

} // namespace pinwharf
