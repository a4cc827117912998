/*
 * Turns one agent request into a change of the note store and reports the outcome as a short
 * answer. The coroutine waits for a running disk load, checks store and account, recognises a
 * repeated request by the id stamped on the note, and then branches into create, remove or update.
 * The helpers build a complete record or a refusing answer, so the store stays untouched until
 * storeNote or trashNotes runs. Afterwards it waits for a healthy store and looks the note up
 * again, so the answer describes what the store holds then.
 */
#include "agent/AgentNoteOperationApplier.h"

#include "agent/AgentNoteInboxProcessor.h"
#include "ai/service/SensitiveContentPolicy.h"
#include "model/Tags.h"
#include "platform/Owned.h"
#include "relationships/TopicCollections.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NoteStore.h"

#include <QtCore/QPointer>

namespace pinwharf {

namespace {

const QString appliedAnswer = QStringLiteral("applied");
const QString conflictAnswer = QStringLiteral("conflict");
const QString failedAnswer = QStringLiteral("failed");

bool isStoreReady(const NoteStore& store)
{
    // Both conditions are needed: trusted notes alone do not pass while the local data is in any
    // state other than healthy.
    return store.hasTrustedNotes() && store.localDataHealthState() == DataHealthState::healthy;
}

/// Found, not a tutorial note, and read at this very version.
const NoteRecord* versionCheckedNote(const NoteStore& store, const AgentNoteOperation& operation)
{
    const NoteRecord* note = store.findNote(operation.noteID);
    if (!note || note->isTutorialDemo || !operation.expectedUpdatedAt)
        return nullptr;
    // Dates match when they lie less than 0.001 apart, which absorbs rounding: 10.0004 passes
    // against 10, 10.002 does not.
    if (std::abs(Date(note->syncUpdatedAt) - *operation.expectedUpdatedAt) >= 0.001)
        return nullptr;
    return note;
}

/// Inserts or replaces the note and keeps the store's order (pinned first).
void storeNote(NoteStore& store, NoteRecord note, bool isNew)
{
    // The change is made on a copy of the list and handed back whole through setNotes.
    QList<NoteRecord> notes = store.notes();
    if (isNew) {
        notes.push_back(std::move(note));
        // Only a new note is sorted in; an updated one keeps its position in the list.
        sortIntoNoteOrder(notes);
    } else {
        for (NoteRecord& existing : notes)
            if (existing.id == note.id) {
                existing = std::move(note);
                // The loop must end here, since note has been moved from and its id can no longer
                // be compared.
                break;
            }
    }
    store.setNotes(std::move(notes));
    store.reindexNotes();
    store.scheduleSave();
}

/// The create's note, or the answer that refuses it.
std::expected<NoteRecord, QString> makeCreatedNote(NoteStore& store, const AgentNoteOperation& operation,
                                                   const NoteContentEditor& editor,
                                                   const AgentNoteOperationEnvironment& environment)
{
    NoteRecord note;
    if (operation.projectID) {
        const NoteRelationshipArchive& archive =
            environment.archive ? environment.archive() : NoteRelationshipArchive::empty();
        // Built from the current notes with the same two flags as the agent snapshot, so a project
        // id is looked up among collections formed the same way. An id that matches none refuses
        // the create.
        const QList<NoteTopicCollection> collections = buildTopicCollections(archive, store.notes(), false, false);
        const auto found = std::ranges::find_if(
            collections, [&](const NoteTopicCollection& c) { return c.id == *operation.projectID; });
        if (found == collections.end())
            return std::unexpected(conflictAnswer);
        note.collectionMemberships = QMap<QString, QString>{{found->id, found->title}};
        if (operation.projectHandoff) {
            const ProjectHandoff& handoff = *operation.projectHandoff;
            // The three handoff texts are joined by line breaks, so one policy call covers them
            // without running the end of one into the start of the next.
            if (handoff.projectID != found->id
                || SensitiveContentPolicy::containsSensitiveContent(handoff.completed + u'\n' + handoff.blocker + u'\n'
                                                                    + handoff.nextStep))
                return std::unexpected(failedAnswer);
            note.projectHandoff = handoff;
        }
    }
    note.id = operation.noteID;
    // The default applies only when no title was sent; a title sent as an empty string stays
    // empty.
    note.title = operation.title.value_or(QStringLiteral("随手记"));
    const QString text = operation.text.value_or(QString());
    // Empty text is stored as an empty byte array, not as an encoded empty document; an update
    // that empties the body does the same.
    note.richTextData = text.isEmpty() ? QByteArray() : notebody::richTextData(AttributedText(text));
    // Hashtags in the text are added to the tags sent; an update takes its tags from the request
    // alone.
    note.tags = normalizeTags(operation.tags.value_or(QStringList()) + extractHashtags(text));
    note.createdAt = editor.editedAt;
    note.markUpdated(Date(editor.editedAt));
    note.lastContentEditor = editor;
    note.creationSource = NoteCreationSource::agent;
    note.wasCreatedByAgent = true;
    note.lastAgentOperationID = operation.id;
    return note;
}

/// The updated note, or "conflict" when the passage to replace is missing, empty or not unique.
std::expected<NoteRecord, QString> makeUpdatedNote(NoteStore& store, NoteRecord note,
                                                   const AgentNoteOperation& operation, const NoteContentEditor& editor)
{
    if (operation.title)
        note.title = *operation.title;
    if (operation.tags) {
        note.tags = normalizeTags(*operation.tags);
        // Keeps the automatically generated tags a subset of the note's tags after these were
        // replaced.
        note.automaticallyGeneratedTags.removeIf([&](const QString& tag) { return !note.tags.contains(tag); });
    }
    if (operation.text) {
        bool readable = true;
        AttributedText body = store.attributedText(note, &readable);
        // Changed from the empty text it reads as, a body that cannot be decoded would be lost.
        if (!readable)
            return std::unexpected(failedAnswer);
        if (!operation.replace) {
            // A blank line separates appended text from what is there; an empty body takes the
            // text without it.
            if (!body.isEmpty())
                body.append(QStringLiteral("\n\n"), TextAttributes{});
            body.append(*operation.text, TextAttributes{});
        } else {
            // Searched in the attributed text's own string, so the found range indexes its runs.
            const QString& current = body.string();
            const QString& passage = *operation.replace;
            // Searching for an empty string would succeed at position 0, so an empty passage is
            // turned into "not found" here.
            const qsizetype first = passage.isEmpty() ? -1 : current.indexOf(passage);
            if (first < 0 || current.indexOf(passage, first + passage.size()) >= 0)
                return std::unexpected(conflictAnswer);
            // The new text takes the attributes found at the passage's first character. With body
            // "buy milk now", passage "milk" and text "tea", first is 4 and rest is 8, giving "buy
            // " + "tea" + " now".
            const TextAttributes attributes = body.attributesAt(int(first));
            AttributedText replaced = body.mid(0, int(first));
            replaced.append(*operation.text, attributes);
            const int rest = int(first + passage.size());
            replaced.append(body.mid(rest, body.length() - rest));
            body = std::move(replaced);
        }
        note.richTextData = body.isEmpty() ? QByteArray() : notebody::richTextData(body);
        note.pendingReminderSuggestion.reset();
        note.articleImport.reset();
    }
    const Date base = note.preservedUpdatedAt ? Date(*note.preservedUpdatedAt) : Date(note.syncUpdatedAt);
    // The update date moves forward even when the clock is behind the note: with base 100 and an
    // edit at 99.5 the result is 100.001.
    note.markUpdated(std::max(Date(editor.editedAt), base + 0.001));
    // A change of tags alone leaves the recorded content editor as it was, yet still stamps the
    // operation id below.
    if (operation.title || operation.text)
        note.lastContentEditor = editor;
    note.lastAgentOperationID = operation.id;
    return note;
}

} // namespace

QCoro::Task<std::optional<QString>> applyAgentNoteOperation(NoteStore& storeRef, AgentNoteOperation operation,
                                                            std::optional<QString> accountID,
                                                            AgentNoteOperationEnvironment environment)
{
    // The store can be destroyed while the coroutine is suspended, so the pointer is tested after
    // each wait before it is used again.
    QPointer<NoteStore> store(&storeRef);
    if (store->isDiskLoadRunning()) {
        QCoro::Task<bool> loading = waitForSignal(store.data(), &NoteStore::diskLoadApplied);
        co_await std::move(loading);
        if (!store)
            co_return std::nullopt;
    }
    if (!isStoreReady(*store))
        co_return std::nullopt;
    // An account id without a callback to vouch for it ends without an answer, just as a callback
    // returning false does.
    if (accountID && !(environment.isInStepWithAccount && environment.isInStepWithAccount(*accountID)))
        co_return std::nullopt;

    Clock& clock = store->clock();
    const NoteContentEditor editor = makeAgentEditor(
        operation.agentName, operation.id.toString(QUuid::WithoutBraces).toUpper(), clock.now());
    // Must come before the version check: the first run already moved the note's update date, so a
    // repeated update would otherwise be answered with a conflict.
    if (const NoteRecord* note = store->findNote(operation.noteID);
        note && note->lastAgentOperationID == operation.id)
        co_return appliedAnswer;

    switch (operation.operation) {
    case AgentNoteOperation::Kind::create: {
        // An id with a recorded deletion is refused too, so a create cannot bring a deleted note
        // back.
        if (store->findNote(operation.noteID) || store->deletedNoteDates().contains(operation.noteID))
            co_return conflictAnswer;
        auto created = makeCreatedNote(*store, operation, editor, environment);
        if (!created)
            co_return created.error();
        storeNote(*store, std::move(*created), true);
        break;
    }
    case AgentNoteOperation::Kind::remove: {
        // A repeated remove no longer finds the note; the recorded deletion date tells it apart
        // from an id the store does not know.
        if (!store->findNote(operation.noteID))
            co_return store->deletedNoteDates().contains(operation.noteID) ? appliedAnswer : conflictAnswer;
        if (!versionCheckedNote(*store, operation))
            co_return conflictAnswer;
        [[maybe_unused]] const QSet<QUuid> moved = store->trashNotes({operation.noteID});
        break;
    }
    case AgentNoteOperation::Kind::update: {
        const NoteRecord* note = versionCheckedNote(*store, operation);
        if (!note)
            co_return conflictAnswer;
        // The record is passed by value, so the pointer from the lookup is not needed once
        // storeNote replaces the list.
        auto updated = makeUpdatedNote(*store, *note, operation, editor);
        if (!updated)
            co_return updated.error();
        storeNote(*store, std::move(*updated), false);
        break;
    }
    }

    // The state is tested before each wait, so a healthy store passes at once. Giving up after
    // about ten seconds does not undo the change; if it stands, a repeated request is recognised
    // by its id or deletion date.
    for (int step = 0; store->localDataHealthState() != DataHealthState::healthy; ++step) {
        if (step == 40)
            co_return std::nullopt;
        QCoro::Task<bool> sleeping = clock.sleep(0.25, environment.cancellation);
        const bool slept = co_await std::move(sleeping);
        if (!slept || !store)
            co_return std::nullopt;
    }

    if (operation.operation == AgentNoteOperation::Kind::remove)
        co_return !store->findNote(operation.noteID) && store->deletedNoteDates().contains(operation.noteID)
            ? appliedAnswer
            : conflictAnswer;
    // Looked up afresh because the list may have changed during the waits; a note that now carries
    // another operation's id yields a conflict.
    const NoteRecord* note = store->findNote(operation.noteID);
    co_return note && note->lastAgentOperationID == operation.id ? appliedAnswer : conflictAnswer;
}

} // namespace pinwharf
