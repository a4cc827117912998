/*
 * Turns notes, memory items and relationships into one uniform list of context results for queries
 * and the export. makeCandidateResults drives the work: it first indexes the notes by id, then
 * passes each record to the builder for its kind and puts the results in itemID order. The memory
 * and relationship builders use the index to get from a stored note id to the note that now holds
 * it, and a memory may be refused there. The index holds plain pointers into the caller's note
 * list, so that list must stay alive and unchanged while the index is in use. Note text comes
 * through the caller's function, and the two function-level caches are shared by the threads that
 * call in.
 */
#include "memory/ContextCandidates.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "platform/Characters.h"

#include <algorithm>
#include <vector>
#include <mutex>
#include <numeric>

namespace pinwharf {

namespace {

const QString kNoteRecord = QStringLiteral("note_record");

/// `enumToRaw` without an allocation per call: results are built by the thousand.
template <TabledEnum E>
const QString& rawText(E e)
{
    // Built once per enum type on first use, in table order, so texts[i] belongs to cases[i]. The
    // returned reference stays good for the rest of the run.
    static const std::vector<QString> texts = [] {
        std::vector<QString> out;
        for (const auto& entry : RawEnumTable<E>::cases)
            out.push_back(enumToRaw(entry.value));
        return out;
    }();
    for (std::size_t i = 0; i < RawEnumTable<E>::cases.size(); ++i)
        if (RawEnumTable<E>::cases[i].value == e)
            return texts[i];
    // Reached only by a value missing from the table, which gets the first entry's text. The table
    // must therefore not be empty.
    return texts.front();
}

// The last content editor alone decides kind and actor, so a note written by an agent and later
// edited by the user counts as user authored and confirmed.
ContextProvenance noteProvenance(const NoteRecord& note)
{
    ContextProvenance p;
    const NoteContentEditor& editor = note.lastContentEditor;
    switch (editor.kind) {
    case NoteContentEditorKind::user:
        p.kind = QStringLiteral("user_authored_note");
        p.isUserConfirmed = true;
        p.actor = QStringLiteral("user");
        break;
    case NoteContentEditorKind::ai:
        p.kind = QStringLiteral("penrill_ai_note");
        p.actor = QStringLiteral("agent");
        p.agent = editor.displayName;
        p.authorizationSource = rawText(AgentAuthorizationSource::penrillAI);
        break;
    case NoteContentEditorKind::mcp:
        p.kind = QStringLiteral("external_agent_note");
        p.actor = QStringLiteral("agent");
        p.agent = editor.displayName;
        p.sessionID = editor.identifier;
        p.authorizationSource = rawText(AgentAuthorizationSource::externalAgent);
        break;
    }
    // Set whatever the editor kind, so a user-edited note can still carry the id of an earlier
    // agent operation.
    if (note.lastAgentOperationID)
        p.operationID = uuidString(*note.lastAgentOperationID);
    return p;
}

ContextProvenance memoryProvenance(const PersonalMemoryItem& item)
{
    ContextProvenance p;
    const std::optional<PersonalMemoryProvenance>& source = item.provenance;
    // The order of these tests matters: an agent project memory is reported as an import even when
    // the user has confirmed it, and confirmation in turn outranks an external agent source. What
    // matches none of them counts as inferred.
    if (item.isAgentProjectMemory())
        p.kind = QStringLiteral("external_agent_import");
    else if (item.isUserConfirmed)
        p.kind = QStringLiteral("user_explicit_memory");
    else if (source && source->authorizationSource == AgentAuthorizationSource::externalAgent)
        p.kind = QStringLiteral("external_agent_import");
    else
        p.kind = QStringLiteral("penrill_ai_inference");
    // Copied apart from the kind, so a confirmed agent project memory reads as
    // "external_agent_import" and still as confirmed.
    p.isUserConfirmed = item.isUserConfirmed;
    if (source) {
        p.actor = source->actor;
        p.agent = source->agentName;
        p.sessionID = source->sessionID;
        p.project = source->projectScope;
        if (source->authorizationSource)
            p.authorizationSource = rawText(*source->authorizationSource);
        if (source->operationID)
            p.operationID = uuidString(*source->operationID);
    }
    return p;
}

/// `containsSensitiveContent`, remembered: the same memory texts are checked at every recall and export.
bool isSensitiveMemoryText(const QString& text)
{
    // Guards the table below, since queries and the export worker can ask at the same time.
    static std::mutex lock;
    static QHash<QString, bool> verdicts;
    {
        std::lock_guard guard(lock);
        if (const auto known = verdicts.constFind(text); known != verdicts.cend())
            return *known;
    }
    // Runs without the lock so a slow check does not hold up other threads. Two threads may check
    // the same new text at once; the second insert just replaces the first verdict.
    const bool sensitive = SensitiveContentPolicy::containsSensitiveContent(text);
    std::lock_guard guard(lock);
    // Bounds the memory used by edited or deleted texts: at 20000 entries the whole table is
    // dropped and fills again from later checks.
    if (verdicts.size() >= 20000)
        verdicts.clear();
    verdicts.insert(text, sensitive);
    return sensitive;
}

// Starting values common to the three builders. Notes and relationships keep the lifecycle,
// acceptance state and global scope set here, while the memory builder overwrites them with the
// item's own.
ContextResult baseResult(QString itemID, QString contentType, QString sourceType)
{
    ContextResult r;
    r.sourceType = std::move(sourceType);
    r.contentType = std::move(contentType);
    r.itemID = std::move(itemID);
    r.lifecycle = QStringLiteral("active");
    r.acceptanceState = QStringLiteral("not_applicable");
    r.scope = ContextScope::global();
    r.policyVersion = ContextPolicyVersion::current();
    return r;
}

} // namespace

ContextNoteIndex ContextNoteIndex::make(const QList<NoteRecord>& notes)
{
    ContextNoteIndex index;
    index.notes.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        // Also leaves out the ids merged into a tutorial note, so a memory citing one of them
        // finds no note.
        if (note.isTutorialDemo)
            continue;
        // Points into the caller's list, not at a copy.
        index.notes.insert(note.id, &note);
        for (const NoteOriginalSource& source : note.originalSources) {
            index.notes.insert(source.id, &note);
            // Kept apart from the note lookup because a merged reference id still resolves to the
            // note that absorbed it. An id stays in this set even if a later note replaces its
            // entry in the lookup.
            if (source.personalInferenceScope == NotePersonalInferenceScope::referenceMaterial)
                index.referenceSources.insert(source.id);
        }
    }
    return index;
}

QString memoryContentTypeRaw(const PersonalMemoryItem& item)
{
    if (item.contentType)
        return rawText(*item.contentType);
    switch (item.category) {
    case PersonalMemoryCategory::aboutMe:
        return rawText(PersonalMemoryContentType::selfAndRelationships);
    case PersonalMemoryCategory::active:
        return rawText(PersonalMemoryContentType::projectsAndOngoingThemes);
    // Both fall through to the recent-states type after the switch.
    case PersonalMemoryCategory::recentState:
    case PersonalMemoryCategory::gentleReminder:
        break;
    }
    return rawText(PersonalMemoryContentType::recentStatesAndEvents);
}

ContextResult makeNoteResult(const NoteRecord& note, const NoteTextSource& text)
{
    const QString body = text(note).trimmed();
    // A merged note is traced to its first original source, an unmerged one to itself. If note C
    // was merged from A and B, itemID is C while originalNoteID and the evidence point to A.
    const QString origin = uuidString(note.originalSources.isEmpty() ? note.id : note.originalSources.first().id);
    ContextResult r = baseResult(uuidString(note.id), QStringLiteral("note"), kNoteRecord);
    r.originalNoteID = origin;
    r.title = note.title;
    r.text = body;
    r.keywords = note.tags;
    r.evidence = {ContextEvidence{.id = QStringLiteral("note:") + origin,
                                  .sourceType = kNoteRecord,
                                  .sourceID = origin,
                                  .originalNoteID = origin,
                                  .snippet = firstCharacters(body, kContextSnippetLength),
                                  .strength = 1.0,
                                  .recordedAt = note.createdAt}};
    r.createdAt = note.createdAt;
    r.updatedAt = note.displayDate();
    r.confidence = 1.0;
    r.provenance = noteProvenance(note);
    return r;
}

std::optional<ContextResult> makeMemoryResult(const PersonalMemoryItem& item, const ContextNoteIndex& index,
                                              const NoteTextSource& text)
{
    // Statement and detail are checked as one text, before any of it is copied into a result.
    if (isSensitiveMemoryText(item.statement + QLatin1Char('\n') + item.detail))
        return std::nullopt;

    QList<ContextEvidence> evidence;
    for (const PersonalMemoryEvidence& entry : item.evidence) {
        // An unusable evidence entry is dropped without rejecting the memory; the source note loop
        // further down is the strict one.
        if (!entry.noteID || index.referenceSources.contains(*entry.noteID))
            continue;
        const NoteRecord* note = index.notes.value(*entry.noteID);
        if (!note || !note->isPersonalInferenceEligible())
            continue;
        const QString noteID = uuidString(*entry.noteID);
        // The snippet is cut from the note's present text, so it follows later edits, while
        // strength and date stay those recorded with the evidence.
        evidence.append({.id = uuidString(entry.id),
                         .sourceType = rawText(entry.sourceType),
                         .sourceID = noteID,
                         .originalNoteID = noteID,
                         .snippet = firstCharacters(text(*note).trimmed(), kContextSnippetLength),
                         .strength = entry.strength,
                         .recordedAt = entry.recordedAt});
    }

    const bool agentProject = item.isAgentProjectMemory();
    // One bad source note rejects the whole memory. An id already seen earlier in the list is
    // skipped: for A, B, A the search at i = 2 stops at position 0, so the third entry is not
    // checked again. A memory with no source notes passes.
    for (qsizetype i = 0; i < item.sourceNoteIDs.size(); ++i) {
        const QUuid& id = item.sourceNoteIDs[i];
        // Each id once; memories cite a handful of notes.
        if (std::find(item.sourceNoteIDs.cbegin(), item.sourceNoteIDs.cbegin() + i, id) != item.sourceNoteIDs.cbegin() + i)
            continue;
        // Must be asked separately from the lookup below, which would find the absorbing note and
        // let the memory through.
        if (index.referenceSources.contains(id))
            return std::nullopt;
        const NoteRecord* note = index.notes.value(id);
        if (!note)
            return std::nullopt;
        // The exception covers only this check. Evidence on such an ineligible note was already
        // dropped above, so an agent project memory can come out with an empty evidence list.
        if (!note->isPersonalInferenceEligible() && !(agentProject && note->isAgentWritten()))
            return std::nullopt;
    }

    ContextResult r = baseResult(uuidString(item.id), memoryContentTypeRaw(item), QStringLiteral("personal_memory_item"));
    if (!item.sourceNoteIDs.isEmpty())
        r.originalNoteID = uuidString(item.sourceNoteIDs.first());
    r.title = item.statement;
    r.text = item.detail;
    r.evidence = std::move(evidence);
    r.createdAt = item.firstObservedAt;
    r.updatedAt = item.updatedAt;
    r.expiresAt = item.expiresAt;
    r.confidence = item.confidence;
    r.lifecycle = rawText(item.lifecycle);
    r.acceptanceState = rawText(item.reviewStatus);
    r.scope = ContextScope{rawText(item.scope), item.scopeIdentifier};
    r.provenance = memoryProvenance(item);
    return r;
}

ContextResult makeRelationshipResult(const NoteRelationship& relationship, const ContextNoteIndex& index,
                                     const NoteTextSource& text)
{
    ContextResult r = baseResult(relationship.id, QStringLiteral("relationship"), QStringLiteral("relationship"));
    // A side whose note is not in the index only loses its evidence entry; the relationship is
    // still returned, even with no evidence at all.
    for (const QUuid& noteID : {relationship.firstNoteID, relationship.secondNoteID}) {
        const NoteRecord* note = index.notes.value(noteID);
        if (!note)
            continue;
        const QString id = uuidString(noteID);
        // The note id at the end keeps the two entries of one relationship apart.
        r.evidence.append({.id = QStringLiteral("relationship:") + relationship.id + QLatin1Char(':') + id,
                           .sourceType = kNoteRecord,
                           .sourceID = id,
                           .originalNoteID = id,
                           .snippet = firstCharacters(text(*note), kContextSnippetLength),
                           .strength = relationship.strength,
                           .recordedAt = relationship.updatedAt});
    }
    r.originalNoteID = uuidString(relationship.firstNoteID);
    r.title = relationship.judgment;
    r.text = relationship.explanation;
    r.keywords = {relationship.topic};
    r.createdAt = relationship.updatedAt;
    r.updatedAt = relationship.updatedAt;
    r.confidence = relationship.strength;
    r.provenance = ContextProvenance{.kind = QStringLiteral("penrill_ai_relationship"),
                                     .isUserConfirmed = false,
                                     .actor = std::nullopt,
                                     .agent = QStringLiteral("kelvo-ai"),
                                     .sessionID = std::nullopt,
                                     .project = std::nullopt,
                                     .authorizationSource = rawText(AgentAuthorizationSource::penrillAI),
                                     .operationID = std::nullopt};
    return r;
}

QList<ContextResult> makeCandidateResults(const QList<NoteRecord>& notes, const QList<PersonalMemoryItem>& items,
                                          const QList<NoteRelationship>& relationships, bool includeNotes,
                                          const NoteTextSource& text, bool skipAgentProjectMemories)
{
    // Built from all the notes even when they are not wanted as results, because memories and
    // relationships are resolved through it.
    const ContextNoteIndex index = ContextNoteIndex::make(notes);
    QList<ContextResult> results;
    // An upper limit, as tutorial notes, skipped project memories and refused memories add
    // nothing.
    results.reserve((includeNotes ? notes.size() : 0) + items.size() + relationships.size());
    if (includeNotes)
        for (const NoteRecord& note : notes)
            if (!note.isTutorialDemo)
                results.append(makeNoteResult(note, text));
    for (const PersonalMemoryItem& item : items)
        if (skipAgentProjectMemories && item.isAgentProjectMemory())
            continue;
        else if (std::optional<ContextResult> result = makeMemoryResult(item, index, text))
            results.append(std::move(*result));
    for (const NoteRelationship& relationship : relationships)
        results.append(makeRelationshipResult(relationship, index, text));
    // Sorted as indices: a result is large to move.
    std::vector<qsizetype> order(std::size_t(results.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Stable, so results with equal ids keep the order notes, memories, relationships. It has to
    // finish before the moves below, because the comparison reads itemID from the results. For ids
    // c, a, b the order becomes 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return textPrecedes(results[a].itemID, results[b].itemID); });
    QList<ContextResult> sorted;
    sorted.reserve(results.size());
    // Each index occurs once, so no result is moved from twice.
    for (const qsizetype i : order)
        sorted.append(std::move(results[i]));
    return sorted;
}

} // namespace pinwharf
