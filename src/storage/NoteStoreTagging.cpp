/*
 * Plans automatic tagging and applies its outcome. A schedule is a due date plus a content
 * signature kept on the note; a request is rebuilt from these and stays current only while the
 * signature still matches the note's title and text. Results coming back with a request are
 * checked that way before they are stored. applyAutomaticTags clears the schedule, so reminder and
 * action suggestions for the same request have to be applied before it.
 */
#include "storage/NoteStore.h"

#include "model/Tags.h"
#include "platform/AppLanguage.h"
#include "storage/RichTextSupport.h"
#include "storage/TagMaintenance.h"

namespace pinwharf {

QString NoteStore::trimmedNoteText(const NoteRecord& note)
{
    // The plain-text cache gives exactly the string of `attributedText` without building attribute runs
    // for every note that a scan over all notes touches.
    return trimmedTaggingText(plainText(note));
}

// Recomputes the signature from the present title and text instead of relying on the stored one.
// An edit after scheduling therefore yields nullopt, as does text that no longer has a taggable
// length. The stale schedule itself stays on the note.
std::optional<AutomaticTagRequest> NoteStore::scheduledTagRequest(const NoteRecord& note)
{
    if (!note.automaticTagDueDate || !note.automaticTagContentSignature)
        return std::nullopt;
    QString content = trimmedNoteText(note);
    if (!hasTaggableLength(content))
        return std::nullopt;
    QString signature = contentSignature(note.title, content);
    if (signature != *note.automaticTagContentSignature)
        return std::nullopt;
    return AutomaticTagRequest{note.id, note.title, std::move(content), std::move(signature),
                               Date(*note.automaticTagDueDate)};
}

// Counts normalized tags of all kinds, not just automatic ones, and leaves out presets. Excluding
// a note keeps its own tags from influencing the ranking.
QStringList NoteStore::frequentTags(const std::optional<QUuid>& excludedNoteID, qsizetype limit)
{
    const QStringList& presets = presetTagCategories();
    QHash<QString, qint64> counts;
    for (const NoteRecord& note : std::as_const(m_notes)) {
        if (excludedNoteID && note.id == *excludedNoteID)
            continue;
        for (const QString& tag : normalizeTags(note.tags))
            if (!presets.contains(tag))
                ++counts[tag];
    }
    return rankFrequentTags(counts, limit, AppLanguage::current().locale());
}

// Counts 0, 1 and 2 pass; 3 ends automatic tagging for the note. scheduleAutomaticTagging does not
// test this limit itself, so a caller that wants it must ask here.
bool NoteStore::isEligibleForAutomaticTagging(const QUuid& id) const
{
    const qsizetype i = indexOfNote(id);
    return i >= 0 && !m_notes.at(i).locallyCreatedReminderID && m_notes.at(i).automaticTagGenerationCount < 3;
}

bool NoteStore::canSuggestAIAction(const QUuid& id) const
{
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return false;
    const NoteRecord& note = m_notes.at(i);
    return !note.hasConsumedAIActionSuggestion && !note.pendingAIActionSuggestion && !note.dismissedAIActionSignature;
}

// Signs the title and content passed in, not the stored ones. If they differ from the stored note,
// the returned request will not count as current. Calling again replaces the earlier schedule.
std::optional<AutomaticTagRequest> NoteStore::scheduleAutomaticTagging(const QUuid& id, const QString& title,
                                                                       const QString& content, Date referenceDate)
{
    if (!canMutateNotes())
        return std::nullopt;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return std::nullopt;
    const QString trimmed = trimmedTaggingText(content);
    if (!hasTaggableLength(trimmed))
        return std::nullopt;
    const QString signature = contentSignature(title, trimmed);
    NoteRecord note = m_notes.at(i);
    // This content was already tagged. A schedule may still be pending from an edit since undone:
    // tagged as A, scheduled as B, then back to A. Clearing it prevents a needless run.
    if (note.lastAutomaticallyTaggedContentSignature == signature) {
        note.automaticTagDueDate.reset();
        note.automaticTagContentSignature.reset();
        storeEditedNote(i, std::move(note));
        return std::nullopt;
    }
    // The delay depends on how many generations the note has had, so the count must be read before
    // applyAutomaticTags raises it.
    const Date due = referenceDate + automaticTagDelay(note.automaticTagGenerationCount);
    note.automaticTagDueDate = due;
    note.automaticTagContentSignature = signature;
    storeEditedNote(i, std::move(note));
    return AutomaticTagRequest{id, title, trimmed, signature, due};
}

// Queues notes without any tags, all with the same due date. Completed article imports and content
// whose signature was already processed are skipped, so a note for which tagging produced nothing
// is not queued again until it changes.
QList<AutomaticTagRequest> NoteStore::scheduleMissingTagRequests(Date dueDate)
{
    if (!canMutateNotes())
        return {};
    QList<NoteRecord> notes = m_notes;
    QList<AutomaticTagRequest> requests;
    for (NoteRecord& note : notes) {
        if (!note.tags.isEmpty())
            continue;
        if (note.articleImport && note.articleImport->isCompletedWeChatArticle())
            continue;
        QString content = trimmedNoteText(note);
        if (!hasTaggableLength(content))
            continue;
        QString signature = contentSignature(note.title, content);
        if (note.lastAutomaticallyTaggedContentSignature == signature)
            continue;
        note.automaticTagDueDate = dueDate;
        // Copied into the note before the next line moves the string into the request; reversed,
        // the note would keep a moved-from signature.
        note.automaticTagContentSignature = signature;
        requests.append({note.id, note.title, std::move(content), std::move(signature), dueDate});
    }
    // The edits were made on a copy, which is stored in one step with a single save. With no
    // requests the copy is dropped.
    if (!requests.isEmpty()) {
        setNotes(std::move(notes));
        reindexNotes();
        scheduleSave();
    }
    return requests;
}

std::optional<AutomaticTagRequest> NoteStore::automaticTagRequest(const QUuid& id)
{
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return std::nullopt;
    return scheduledTagRequest(m_notes.at(i));
}

// Includes requests that are not due yet as well as overdue ones; the caller has to look at the
// due date.
QList<AutomaticTagRequest> NoteStore::pendingAutomaticTagRequests()
{
    QList<AutomaticTagRequest> requests;
    for (const NoteRecord& note : std::as_const(m_notes))
        if (auto request = scheduledTagRequest(note))
            requests.append(std::move(*request));
    return requests;
}

bool NoteStore::isAutomaticTagRequestCurrent(const AutomaticTagRequest& request)
{
    const auto current = automaticTagRequest(request.noteID);
    // Only signatures are compared. A note rescheduled with the same content but a later due date
    // still accepts the older request.
    return current && current->contentSignature == request.contentSignature;
}

void NoteStore::clearAutomaticTagSchedule(const QUuid& id)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(id);
    if (i < 0)
        return;
    NoteRecord note = m_notes.at(i);
    note.automaticTagDueDate.reset();
    note.automaticTagContentSignature.reset();
    storeEditedNote(i, std::move(note));
}

// Returns true when the request was accepted, even if the tags came out the same. The generation
// still counts, and since the schedule is cleared, applying the same request a second time returns
// false.
bool NoteStore::applyAutomaticTags(const QStringList& tags, const AutomaticTagRequest& request)
{
    if (!canMutateNotes())
        return false;
    const qsizetype i = indexOfNote(request.noteID);
    if (i < 0 || !isAutomaticTagRequestCurrent(request))
        return false;
    NoteRecord note = m_notes.at(i);
    AppliedTags applied = applyingAITags(note, tags);
    note.tags = std::move(applied.tags);
    note.automaticallyGeneratedTags = std::move(applied.automaticTags);
    ++note.automaticTagGenerationCount;
    note.lastAutomaticallyTaggedContentSignature = request.contentSignature;
    note.automaticTagDueDate.reset();
    note.automaticTagContentSignature.reset();
    storeEditedNote(i, std::move(note));
    return true;
}

void NoteStore::applyAutomaticReminderSuggestion(const NoteReminderSuggestion& suggestion,
                                                 const AutomaticTagRequest& request)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(request.noteID);
    // Needs the schedule to be still present, so this must run before applyAutomaticTags or
    // clearAutomaticTagSchedule.
    if (i < 0 || m_notes.at(i).locallyCreatedReminderID || !isAutomaticTagRequestCurrent(request))
        return;
    NoteRecord note = m_notes.at(i);
    note.pendingReminderSuggestion = suggestion;
    storeEditedNote(i, std::move(note));
}

void NoteStore::applyAutomaticAIActionSuggestion(const QString& actionTitle, const QString& contentSignature,
                                                 const AutomaticTagRequest& request)
{
    if (!canMutateNotes())
        return;
    const qsizetype i = indexOfNote(request.noteID);
    if (i < 0)
        return;
    const NoteRecord& current = m_notes.at(i);
    // The cheap flag checks come first; the currency check last, because it reads the text and
    // computes a signature. It too fails once the schedule has been cleared.
    if (current.hasConsumedAIActionSuggestion || current.pendingAIActionSuggestion
        || current.dismissedAIActionSignature == contentSignature || !isAutomaticTagRequestCurrent(request))
        return;
    NoteRecord note = current;
    note.pendingAIActionSuggestion = NoteAIActionSuggestion{actionTitle, contentSignature};
    storeEditedNote(i, std::move(note));
}

} // namespace pinwharf
