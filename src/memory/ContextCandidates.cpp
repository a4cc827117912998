#include "memory/ContextCandidates.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "platform/Characters.h"
#include "storage/RichTextSupport.h"

#include <algorithm>

namespace pinwharf {

namespace {

const QString kNoteRecord = QStringLiteral("note_record");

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
        p.authorizationSource = enumToRaw(AgentAuthorizationSource::penrillAI);
        break;
    case NoteContentEditorKind::mcp:
        p.kind = QStringLiteral("external_agent_note");
        p.actor = QStringLiteral("agent");
        p.agent = editor.displayName;
        p.sessionID = editor.identifier;
        p.authorizationSource = enumToRaw(AgentAuthorizationSource::externalAgent);
        break;
    }
    if (note.lastAgentOperationID)
        p.operationID = uuidString(*note.lastAgentOperationID);
    return p;
}

ContextProvenance memoryProvenance(const PersonalMemoryItem& item)
{
    ContextProvenance p;
    const std::optional<PersonalMemoryProvenance>& source = item.provenance;
    if (item.isAgentProjectMemory())
        p.kind = QStringLiteral("external_agent_import");
    else if (item.isUserConfirmed)
        p.kind = QStringLiteral("user_explicit_memory");
    else if (source && source->authorizationSource == AgentAuthorizationSource::externalAgent)
        p.kind = QStringLiteral("external_agent_import");
    else
        p.kind = QStringLiteral("penrill_ai_inference");
    p.isUserConfirmed = item.isUserConfirmed;
    if (source) {
        p.actor = source->actor;
        p.agent = source->agentName;
        p.sessionID = source->sessionID;
        p.project = source->projectScope;
        if (source->authorizationSource)
            p.authorizationSource = enumToRaw(*source->authorizationSource);
        if (source->operationID)
            p.operationID = uuidString(*source->operationID);
    }
    return p;
}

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
        if (note.isTutorialDemo)
            continue;
        index.notes.insert(note.id, &note);
        for (const NoteOriginalSource& source : note.originalSources) {
            index.notes.insert(source.id, &note);
            if (source.personalInferenceScope == NotePersonalInferenceScope::referenceMaterial)
                index.referenceSources.insert(source.id);
        }
    }
    return index;
}

QString memoryContentTypeRaw(const PersonalMemoryItem& item)
{
    if (item.contentType)
        return enumToRaw(*item.contentType);
    switch (item.category) {
    case PersonalMemoryCategory::aboutMe:
        return enumToRaw(PersonalMemoryContentType::selfAndRelationships);
    case PersonalMemoryCategory::active:
        return enumToRaw(PersonalMemoryContentType::projectsAndOngoingThemes);
    case PersonalMemoryCategory::recentState:
    case PersonalMemoryCategory::gentleReminder:
        break;
    }
    return enumToRaw(PersonalMemoryContentType::recentStatesAndEvents);
}

ContextResult makeNoteResult(const NoteRecord& note, const NoteTextSource& text)
{
    const QString body = text(note).trimmed();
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
    if (SensitiveContentPolicy::containsSensitiveContent(item.statement + QLatin1Char('\n') + item.detail))
        return std::nullopt;

    QList<ContextEvidence> evidence;
    for (const PersonalMemoryEvidence& entry : item.evidence) {
        if (!entry.noteID || index.referenceSources.contains(*entry.noteID))
            continue;
        const NoteRecord* note = index.notes.value(*entry.noteID);
        if (!note || !note->isPersonalInferenceEligible())
            continue;
        const QString noteID = uuidString(*entry.noteID);
        evidence.append({.id = uuidString(entry.id),
                         .sourceType = enumToRaw(entry.sourceType),
                         .sourceID = noteID,
                         .originalNoteID = noteID,
                         .snippet = firstCharacters(text(*note).trimmed(), kContextSnippetLength),
                         .strength = entry.strength,
                         .recordedAt = entry.recordedAt});
    }

    const bool agentProject = item.isAgentProjectMemory();
    QSet<QUuid> checked;
    for (const QUuid& id : item.sourceNoteIDs) {
        if (checked.contains(id))
            continue;
        checked.insert(id);
        if (index.referenceSources.contains(id))
            return std::nullopt;
        const NoteRecord* note = index.notes.value(id);
        if (!note)
            return std::nullopt;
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
    r.lifecycle = enumToRaw(item.lifecycle);
    r.acceptanceState = enumToRaw(item.reviewStatus);
    r.scope = ContextScope{enumToRaw(item.scope), item.scopeIdentifier};
    r.provenance = memoryProvenance(item);
    return r;
}

ContextResult makeRelationshipResult(const NoteRelationship& relationship, const ContextNoteIndex& index,
                                     const NoteTextSource& text)
{
    ContextResult r = baseResult(relationship.id, QStringLiteral("relationship"), QStringLiteral("relationship"));
    for (const QUuid& noteID : {relationship.firstNoteID, relationship.secondNoteID}) {
        const NoteRecord* note = index.notes.value(noteID);
        if (!note)
            continue;
        const QString id = uuidString(noteID);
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
                                     .authorizationSource = enumToRaw(AgentAuthorizationSource::penrillAI),
                                     .operationID = std::nullopt};
    return r;
}

QList<ContextResult> makeCandidateResults(const QList<NoteRecord>& notes, const QList<PersonalMemoryItem>& items,
                                          const QList<NoteRelationship>& relationships, bool includeNotes,
                                          const NoteTextSource& text)
{
    const ContextNoteIndex index = ContextNoteIndex::make(notes);
    QList<ContextResult> results;
    results.reserve((includeNotes ? notes.size() : 0) + items.size() + relationships.size());
    if (includeNotes)
        for (const NoteRecord& note : notes)
            if (!note.isTutorialDemo)
                results.append(makeNoteResult(note, text));
    for (const PersonalMemoryItem& item : items)
        if (std::optional<ContextResult> result = makeMemoryResult(item, index, text))
            results.append(std::move(*result));
    for (const NoteRelationship& relationship : relationships)
        results.append(makeRelationshipResult(relationship, index, text));
    std::stable_sort(results.begin(), results.end(),
                     [](const ContextResult& a, const ContextResult& b) { return textPrecedes(a.itemID, b.itemID); });
    return results;
}

QString exportNoteText(const NoteRecord& note, const QHash<QUuid, QByteArray>& reviewRichTextDataByNoteID,
                       const QHash<QUuid, QString>& reviewPlainTextByNoteID, QHash<QUuid, QString>& cache)
{
    const auto snapshot = reviewRichTextDataByNoteID.constFind(note.id);
    if (snapshot != reviewRichTextDataByNoteID.cend() && *snapshot == note.richTextData) {
        const auto plain = reviewPlainTextByNoteID.constFind(note.id);
        if (plain != reviewPlainTextByNoteID.cend())
            return *plain;
    }
    const auto cached = cache.constFind(note.id);
    if (cached != cache.cend())
        return *cached;
    QString text = extractPlainText(note.richTextData);
    cache.insert(note.id, text);
    return text;
}

} // namespace pinwharf
