/*
 * Implements the note value: its two dates, the rules for who may merge or infer from it, and its
 * JSON forms. Edits go through `markUpdated`, while changes that must not alter the shown date go
 * through the functions that fill `preservedUpdatedAt`. Decoding reads keys in an order that
 * matters, since several defaults derive from fields read earlier. The fast text path cuts out the
 * large body, sends the rest through `fromJson`, then puts the body back.
 */
#include "model/NoteRecord.h"

#include "platform/Clock.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace pinwharf {

namespace {

// Reads by way of a plain `std::optional` and then moves the value into the shared holder, so the
// value is not copied on the way.
template <class T>
void readShared(JsonReader& r, QStringView key, SharedOptional<T>& out)
{
    std::optional<T> value;
    r.optional(key, value);
    out = std::move(value);
}

// Gives the writers a `std::optional`, which holds its own copy of the value.
template <class T>
std::optional<T> asOptional(const SharedOptional<T>& value)
{
    return value;
}

} // namespace

NoteRecord::NoteRecord()
    : id(QUuid::createUuid())
    , title(QStringLiteral("新随手记"))
    , creationSource(NoteCreationSource::mac)
    , wasCreatedByAgent(false)
{
    // One clock reading serves all three dates, so a new note's creation, update and editor times
    // agree exactly.
    const Date now = Clock::shared().now();
    createdAt = now;
    syncUpdatedAt = now;
    lastContentEditor = NoteContentEditor::makeUserEditor(now);
}

void NoteRecord::markUpdated(Date date)
{
    // Equality counts as not later: with preserved 100 and sync 200, `markUpdated(200)` gives sync
    // 200.001 and preserved 200. The stamp must be raised before the display date is replaced, as
    // both branches decide which date the note shows.
    if (preservedUpdatedAt && date <= Date(syncUpdatedAt)) {
        syncUpdatedAt = Date(syncUpdatedAt) + 0.001;
        preservedUpdatedAt = date;
    } else {
        syncUpdatedAt = date;
        preservedUpdatedAt.reset();
    }
}

void NoteRecord::setSyncStampKeepingDisplayDate(Date syncDate)
{
    // The old sync stamp is saved just the first time; saving it again would replace the shown
    // date with a stamp that was never meant to be shown.
    if (!preservedUpdatedAt)
        preservedUpdatedAt = syncUpdatedAt;
    syncUpdatedAt = syncDate;
}

void NoteRecord::markChangedKeepingDisplayDate(Date now, Date after)
{
    // With sync 200, no preserved date, `now` 150 and `after` 300, the stamp becomes 300.001 and
    // the preserved date 200. A later call with `now` 400 moves the stamp to 400 and still shows
    // 200.
    setSyncStampKeepingDisplayDate(std::max(now, std::max(after, Date(syncUpdatedAt)) + 0.001));
}

bool NoteRecord::differsInSharedFields(const NoteRecord& other) const
{
    // When the schedules already agree, plain equality decides and no copy of the note is needed.
    if (automaticTagDueDate == other.automaticTagDueDate &&
        automaticTagContentSignature == other.automaticTagContentSignature)
        return !(*this == other);
    // The copy borrows the other note's schedule, so the defaulted equality then judges the
    // remaining fields. A field added to the record is therefore compared here without further
    // work.
    NoteRecord mine = *this;
    mine.automaticTagDueDate = other.automaticTagDueDate;
    mine.automaticTagContentSignature = other.automaticTagContentSignature;
    return !(mine == other);
}

NoteRecord NoteRecord::conflictCopy(Date now) const
{
    NoteRecord copy = *this;
    copy.id = QUuid::createUuid();
    copy.title += QStringLiteral("（冲突副本）");
    copy.isPinned = false;
    // Goes through `markUpdated` because the copy inherits both dates. With a preserved date and a
    // sync stamp later than `now`, the stamp grows by 0.001 s and the copy shows `now`.
    copy.markUpdated(now);
    return copy;
}

bool NoteRecord::isAgentWritten() const
{
    // Tests presence, not truth: a stored false wins even if the last editor is `mcp`.
    if (wasCreatedByAgent)
        return *wasCreatedByAgent;
    return lastContentEditor.kind == NoteContentEditorKind::mcp;
}

bool NoteRecord::isMergeable() const
{
    // Because a stored `wasCreatedByAgent` of false outranks the editor, a user's note last edited
    // through `mcp` still passes here.
    return !isAgentWritten() && !isTutorialDemo && lastContentEditor.kind != NoteContentEditorKind::ai;
}

bool NoteRecord::isPersonalInferenceEligible() const
{
    // The editor test is not redundant with `isAgentWritten`: it also rejects a user-created note
    // last edited by `mcp` or by the AI.
    return personalInferenceScope == NotePersonalInferenceScope::userAuthored && !isTutorialDemo && !isAgentWritten()
           && lastContentEditor.kind == NoteContentEditorKind::user;
}

std::optional<ProjectHandoff> NoteRecord::resolveProjectHandoff(const QString& collectionID) const
{
    if (!collectionMemberships || !collectionMemberships->contains(collectionID))
        return std::nullopt;
    if (!projectHandoff || !projectHandoff->hasContent())
        return std::nullopt;
    // For a note in collections "a" and "b" whose handoff names "b", asking for "a" gives nothing
    // and asking for "b" gives the handoff.
    if (projectHandoff->projectID)
        return *projectHandoff->projectID == collectionID ? projectHandoff : std::nullopt;
    // Without a named project, membership in both "a" and "b" is ambiguous, so neither gets the
    // handoff.
    return collectionMemberships->size() == 1 ? projectHandoff : std::nullopt;
}

bool NoteRecord::isMoreRecentlyUpdated(const NoteRecord& a, const NoteRecord& b)
{
    // Strictly later, so notes with equal dates do not precede each other, as a sort comparison
    // requires.
    return a.displayDate() > b.displayDate();
}

Decoded<NoteRecord> NoteRecord::fromJson(const QJsonValue& value, const QString& path)
{
    auto opened = JsonReader::open(value, path);
    if (!opened)
        return std::unexpected(opened.error());
    JsonReader& r = *opened;
    // The blank constructor skips the new-note values. Otherwise a missing `wasCreatedByAgent`
    // would read as false and `isAgentWritten` would never fall back to the last editor.
    NoteRecord n{Blank{}};

    std::optional<QUuid> id;
    r.optional(u"id", id);
    n.id = id ? *id : QUuid::createUuid();
    r.required(u"title", n.title);
    r.required(u"richTextData", n.richTextData);
    r.withDefault(u"attachments", n.attachments, QList<NoteAttachment>());
    // The clock is read just when the key is missing; a key that is present goes through the
    // required read.
    if (!r.has(u"updatedAt"))
        n.syncUpdatedAt = Clock::shared().now();
    else
        r.required(u"updatedAt", n.syncUpdatedAt);
    r.optional(u"preservedUpdatedAt", n.preservedUpdatedAt);
    // Must follow both update dates, since the defaults of `createdAt` and `lastContentEditor` use
    // it. With updatedAt 200, preserved 100 and no createdAt, the note gets createdAt 100.
    const Date displayDate = n.displayDate();
    r.withDefault(u"createdAt", n.createdAt, displayDate);
    r.optionalLenientEnum(u"creationSource", n.creationSource);
    r.withDefault(u"tags", n.tags, QStringList());
    r.withDefault(u"isPinned", n.isPinned, false);
    // Depends on the attachments read above. Any attachment, a PDF as much as an image, makes the
    // default `screenshot`.
    r.withDefault(u"sourceKind", n.sourceKind, n.attachments.isEmpty() ? MemorySourceKind::text : MemorySourceKind::screenshot);
    r.optional(u"audioDuration", n.audioDuration);
    readShared(r, u"analysis", n.analysis);
    r.withDefault(u"automaticallyGeneratedTags", n.automaticallyGeneratedTags, QStringList());
    r.withDefault(u"automaticTagGenerationCount", n.automaticTagGenerationCount, qint64(0));
    r.optional(u"automaticTagDueDate", n.automaticTagDueDate);
    r.optional(u"automaticTagContentSignature", n.automaticTagContentSignature);
    r.optional(u"lastAutomaticallyTaggedContentSignature", n.lastAutomaticallyTaggedContentSignature);
    r.optional(u"locallyCreatedReminderID", n.locallyCreatedReminderID);
    r.optional(u"locallyCreatedReminderContentSignature", n.locallyCreatedReminderContentSignature);
    readShared(r, u"pendingReminderSuggestion", n.pendingReminderSuggestion);
    readShared(r, u"pendingAIActionSuggestion", n.pendingAIActionSuggestion);
    r.optional(u"dismissedAIActionSignature", n.dismissedAIActionSignature);
    // A recorded dismissal implies that the suggestion was used up, so it sets the default when
    // the flag is missing.
    r.withDefault(u"hasConsumedAIActionSuggestion", n.hasConsumedAIActionSuggestion, n.dismissedAIActionSignature.has_value());
    r.withDefault(u"originalSources", n.originalSources, QList<NoteOriginalSource>());
    // Also needs the attachments first: a quick-capture image among them makes the default
    // reference material.
    r.withDefault(u"personalInferenceScope", n.personalInferenceScope,
                  NoteAttachment::containsQuickCaptureImage(n.attachments) ? NotePersonalInferenceScope::referenceMaterial
                                                                           : NotePersonalInferenceScope::userAuthored);
    r.withDefault(u"isTutorialDemo", n.isTutorialDemo, false);
    r.withDefault(u"lastContentEditor", n.lastContentEditor, NoteContentEditor::makeUserEditor(displayDate));
    r.optional(u"wasCreatedByAgent", n.wasCreatedByAgent);
    r.optional(u"lastAgentOperationID", n.lastAgentOperationID);
    r.optional(u"collectionMemberships", n.collectionMemberships);
    readShared(r, u"projectHandoff", n.projectHandoff);
    readShared(r, u"articleImport", n.articleImport);
    return r.finish(std::move(n));
}

std::optional<NoteRecord> NoteRecord::fromJsonTextFast(QByteArrayView text)
{
    // Gives the offset and length of the body within `text`; the cut below relies on both.
    const auto body = jsonarray::findPlainStringMember(text, "richTextData");
    if (!body)
        return std::nullopt;
    std::optional<QByteArray> richText = decodeBase64Strict(text.sliced(body->first, body->second));
    if (!richText)
        return std::nullopt;
    // The rest of the object, the body left empty, through the document as always.
    QByteArray rest;
    // A text of 1000 bytes with a 600-byte body at offset 50 leaves the first 50 and the last 350
    // bytes, 400 in all. The key stays, so the required read of "richTextData" still finds it.
    rest.reserve(text.size() - body->second);
    rest.append(text.first(body->first));
    rest.append(text.sliced(body->first + body->second));
    const auto value = jsonarray::parseObject(rest, {0, rest.size()});
    if (!value)
        return std::nullopt;
    Decoded<NoteRecord> note = fromJson(*value, jsonNoPath());
    // The error is dropped on purpose of the contract: a caller that gets none runs `fromJson` on
    // the whole element and learns the reason there.
    if (!note)
        return std::nullopt;
    // Comes after decoding, which set the body from the emptied string.
    note->richTextData = std::move(*richText);
    return std::move(*note);
}

template <class W>
void putNoteRecordFields(W& w, const NoteRecord& r)
{
    // Shared by `toJson` and `writeJson`. Each key must match the one `fromJson` reads; note that
    // `syncUpdatedAt` is stored as "updatedAt".
    w.put(QStringLiteral("id"), r.id)
        .put(QStringLiteral("title"), r.title)
        .put(QStringLiteral("richTextData"), r.richTextData)
        .put(QStringLiteral("attachments"), r.attachments)
        .put(QStringLiteral("createdAt"), r.createdAt)
        .put(QStringLiteral("creationSource"), r.creationSource)
        .put(QStringLiteral("tags"), r.tags)
        .put(QStringLiteral("isPinned"), r.isPinned)
        .put(QStringLiteral("updatedAt"), r.syncUpdatedAt)
        .put(QStringLiteral("preservedUpdatedAt"), r.preservedUpdatedAt)
        .put(QStringLiteral("sourceKind"), r.sourceKind)
        .put(QStringLiteral("audioDuration"), r.audioDuration)
        .put(QStringLiteral("analysis"), asOptional(r.analysis))
        .put(QStringLiteral("automaticallyGeneratedTags"), r.automaticallyGeneratedTags)
        .put(QStringLiteral("automaticTagGenerationCount"), r.automaticTagGenerationCount)
        .put(QStringLiteral("automaticTagDueDate"), r.automaticTagDueDate)
        .put(QStringLiteral("automaticTagContentSignature"), r.automaticTagContentSignature)
        .put(QStringLiteral("lastAutomaticallyTaggedContentSignature"), r.lastAutomaticallyTaggedContentSignature)
        .put(QStringLiteral("locallyCreatedReminderID"), r.locallyCreatedReminderID)
        .put(QStringLiteral("locallyCreatedReminderContentSignature"), r.locallyCreatedReminderContentSignature)
        .put(QStringLiteral("pendingReminderSuggestion"), asOptional(r.pendingReminderSuggestion))
        .put(QStringLiteral("pendingAIActionSuggestion"), asOptional(r.pendingAIActionSuggestion))
        .put(QStringLiteral("dismissedAIActionSignature"), r.dismissedAIActionSignature)
        .put(QStringLiteral("hasConsumedAIActionSuggestion"), r.hasConsumedAIActionSuggestion)
        .put(QStringLiteral("originalSources"), r.originalSources)
        .put(QStringLiteral("personalInferenceScope"), r.personalInferenceScope)
        .put(QStringLiteral("isTutorialDemo"), r.isTutorialDemo)
        .put(QStringLiteral("lastContentEditor"), r.lastContentEditor)
        .put(QStringLiteral("articleImport"), asOptional(r.articleImport))
        .put(QStringLiteral("lastAgentOperationID"), r.lastAgentOperationID)
        .put(QStringLiteral("wasCreatedByAgent"), r.wasCreatedByAgent)
        .put(QStringLiteral("collectionMemberships"), r.collectionMemberships)
        .put(QStringLiteral("projectHandoff"), asOptional(r.projectHandoff));
}

QJsonValue NoteRecord::toJson() const
{
    JsonWriter w;
    putNoteRecordFields(w, *this);
    return w.object();
}

void NoteRecord::writeJson(JsonText& out) const
{
    JsonObjectText w(out);
    putNoteRecordFields(w, *this);
    w.finish();
}

size_t qHash(const NoteRecord& n, size_t seed)
{
    // Must not use anything equality ignores, or equal notes could hash apart. The tagging
    // schedule is included, so two notes that `differsInSharedFields` calls the same may still
    // have different hashes.
    return RecordHasher(seed)
        .add(n.id, n.title, n.richTextData, n.attachments, n.createdAt, n.creationSource, n.syncUpdatedAt,
             n.preservedUpdatedAt, n.tags, n.isPinned, n.sourceKind, n.audioDuration, n.analysis)
        .add(n.automaticallyGeneratedTags, n.automaticTagGenerationCount, n.automaticTagDueDate,
             n.automaticTagContentSignature, n.lastAutomaticallyTaggedContentSignature, n.locallyCreatedReminderID,
             n.locallyCreatedReminderContentSignature, n.pendingReminderSuggestion, n.pendingAIActionSuggestion,
             n.dismissedAIActionSignature, n.hasConsumedAIActionSuggestion, n.originalSources)
        .add(n.personalInferenceScope, n.isTutorialDemo, n.lastContentEditor, n.wasCreatedByAgent,
             n.lastAgentOperationID, n.collectionMemberships, n.projectHandoff, n.articleImport)
        .result();
}

} // namespace pinwharf
