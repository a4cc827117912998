/*
 * Converts personal memories, with their evidence and provenance, to and from JSON, and decides
 * which are in effect, which are an agent's project memories and how they sort. An item decodes
 * its nested evidence and provenance along with its own fields. Missing dates and states are
 * derived from fields read earlier, so the order of reads in the item's `fromJson` matters. Items
 * and evidence each have one field template serving both the JSON value and the direct text.
 */
#include "model/PersonalMemory.h"

#include "platform/Clock.h"

namespace pinwharf {

Decoded<PersonalMemoryEvidence> PersonalMemoryEvidence::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    PersonalMemoryEvidence e;
    // Evidence gets no invented values: apart from `noteID`, its fields are required.
    r->required(u"id", e.id);
    r->required(u"sourceType", e.sourceType);
    r->optional(u"noteID", e.noteID);
    r->required(u"snippet", e.snippet);
    r->required(u"strength", e.strength);
    r->required(u"recordedAt", e.recordedAt);
    return r->finish(std::move(e));
}

namespace {

// One field table for `toJson` and `writeJson`, in key order: the sorting text writer then moves nothing.
template <class W>
void putPersonalMemoryEvidenceFields(W& w, const PersonalMemoryEvidence& e)
{
    w.put(QStringLiteral("id"), e.id)
        .put(QStringLiteral("noteID"), e.noteID)
        .put(QStringLiteral("recordedAt"), e.recordedAt)
        .put(QStringLiteral("snippet"), e.snippet)
        .put(QStringLiteral("sourceType"), e.sourceType)
        .put(QStringLiteral("strength"), e.strength);
}

/// In key order, as the evidence's fields.
template <class W>
void putPersonalMemoryItemFields(W& w, const PersonalMemoryItem& m)
{
    // A new field goes in its sorted place, as "expiresAt" stands between "evidence" and
    // "firstObservedAt".
    w.put(QStringLiteral("category"), m.category)
        .put(QStringLiteral("confidence"), m.confidence)
        .put(QStringLiteral("contentType"), m.contentType)
        .put(QStringLiteral("detail"), m.detail)
        .put(QStringLiteral("evidence"), m.evidence)
        .put(QStringLiteral("expiresAt"), m.expiresAt)
        .put(QStringLiteral("firstObservedAt"), m.firstObservedAt)
        .put(QStringLiteral("formation"), m.formation)
        .put(QStringLiteral("id"), m.id)
        .put(QStringLiteral("isUserConfirmed"), m.isUserConfirmed)
        .put(QStringLiteral("lastMutation"), m.lastMutation)
        .put(QStringLiteral("lastObservedAt"), m.lastObservedAt)
        .put(QStringLiteral("lifecycle"), m.lifecycle)
        .put(QStringLiteral("origin"), m.origin)
        .put(QStringLiteral("provenance"), m.provenance)
        .put(QStringLiteral("reviewStatus"), m.reviewStatus)
        .put(QStringLiteral("scope"), m.scope)
        .put(QStringLiteral("scopeIdentifier"), m.scopeIdentifier)
        .put(QStringLiteral("sourceNoteIDs"), m.sourceNoteIDs)
        .put(QStringLiteral("statement"), m.statement)
        .put(QStringLiteral("temporalType"), m.temporalType)
        .put(QStringLiteral("updatedAt"), m.updatedAt);
}

} // namespace

QJsonValue PersonalMemoryEvidence::toJson() const
{
    JsonWriter w;
    putPersonalMemoryEvidenceFields(w, *this);
    return w.object();
}

void PersonalMemoryEvidence::writeJson(JsonText& out) const
{
    JsonObjectText w(out);
    putPersonalMemoryEvidenceFields(w, *this);
    w.finish();
}

Decoded<PersonalMemoryProvenance> PersonalMemoryProvenance::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    PersonalMemoryProvenance p;
    // A missing source counts as "agent", so such a provenance passes the first test of
    // `isAgentProjectMemory`.
    r->withDefault(u"source", p.source, QStringLiteral("agent"));
    r->optional(u"agentName", p.agentName);
    r->optional(u"sessionID", p.sessionID);
    r->optional(u"projectScope", p.projectScope);
    // An unknown value reads as absent here, whereas the item's own `contentType` is read with the
    // strict form.
    r->optionalLenientEnum(u"contentType", p.contentType);
    r->optional(u"purpose", p.purpose);
    r->optional(u"requestID", p.requestID);
    // The time of reading stands in for a missing key, so decoding the same text twice can give
    // different values.
    if (r->has(u"submittedAt"))
        r->required(u"submittedAt", p.submittedAt);
    else
        p.submittedAt = Clock::shared().now();
    r->optional(u"authorizationSource", p.authorizationSource);
    r->optional(u"actor", p.actor);
    r->optional(u"operationID", p.operationID);
    return r->finish(std::move(p));
}

QJsonValue PersonalMemoryProvenance::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("source"), source)
        .put(QStringLiteral("agentName"), agentName)
        .put(QStringLiteral("sessionID"), sessionID)
        .put(QStringLiteral("projectScope"), projectScope)
        .put(QStringLiteral("contentType"), contentType)
        .put(QStringLiteral("purpose"), purpose)
        .put(QStringLiteral("requestID"), requestID)
        .put(QStringLiteral("submittedAt"), submittedAt)
        .put(QStringLiteral("authorizationSource"), authorizationSource)
        .put(QStringLiteral("actor"), actor)
        .put(QStringLiteral("operationID"), operationID)
        .object();
}

bool PersonalMemoryItem::isAgentProjectMemory() const
{
    // The comparison is exact and case-sensitive; an item without provenance is not an agent's.
    if (!provenance || provenance->source != QLatin1String("agent"))
        return false;
    // Comes before the scope test, so a memory authorised this way is excluded even with project
    // scope. An absent authorisation source does not match and goes on.
    if (provenance->authorizationSource == AgentAuthorizationSource::penrillAI)
        return false;
    if (scope == PersonalMemoryScope::project)
        return true;
    // The item's own type takes precedence. If it names another type, a provenance type of
    // `projectsAndOngoingThemes` no longer counts.
    const std::optional<PersonalMemoryContentType> type = contentType ? contentType : provenance->contentType;
    return type == PersonalMemoryContentType::projectsAndOngoingThemes;
}

bool PersonalMemoryItem::isInEffect(Date moment) const
{
    // Confirmation alone is not enough: an archived or superseded item stays out even when
    // confirmed.
    if (lifecycle == PersonalMemoryLifecycle::archived || lifecycle == PersonalMemoryLifecycle::superseded)
        return false;
    if (reviewStatus != PersonalMemoryReviewStatus::confirmed)
        return false;
    // The expiry moment itself is already out: with expiry 500, moment 499 is in effect and 500 is
    // not. No expiry means no end.
    return !expiresAt || Date(*expiresAt) > moment;
}

bool PersonalMemoryItem::comesBefore(const PersonalMemoryItem& a, const PersonalMemoryItem& b)
{
    // Newest first, then highest confidence, then the id's text. The last step gives items with
    // equal dates and confidence a repeatable order, and an item never comes before itself.
    if (Date(a.updatedAt) != Date(b.updatedAt))
        return Date(a.updatedAt) > Date(b.updatedAt);
    if (double(a.confidence) != double(b.confidence))
        return double(a.confidence) > double(b.confidence);
    return uuidString(a.id) < uuidString(b.id);
}

Decoded<PersonalMemoryItem> PersonalMemoryItem::fromJson(const QJsonValue& value, const QString& path)
{
    auto opened = JsonReader::open(value, path);
    if (!opened)
        return std::unexpected(opened.error());
    JsonReader& r = *opened;
    PersonalMemoryItem m;
    std::optional<QUuid> id;
    r.optional(u"id", id);
    // Without a stored id the item keeps the one it was constructed with.
    if (id)
        m.id = *id;
    r.required(u"category", m.category);
    r.required(u"statement", m.statement);
    r.withDefault(u"detail", m.detail, QString());
    r.withDefault(u"confidence", m.confidence, 0.0);
    r.withDefault(u"sourceNoteIDs", m.sourceNoteIDs, QList<QUuid>());
    if (r.has(u"firstObservedAt"))
        r.required(u"firstObservedAt", m.firstObservedAt);
    else
        m.firstObservedAt = Clock::shared().now();
    // Dates fall back in a chain, so the order of reads must stay. With just firstObservedAt 100,
    // all three dates are 100; with lastObservedAt 150 as well, updatedAt becomes 150.
    r.withDefault(u"lastObservedAt", m.lastObservedAt, m.firstObservedAt);
    r.optional(u"expiresAt", m.expiresAt);
    r.withDefault(u"reviewStatus", m.reviewStatus, PersonalMemoryReviewStatus::pending);
    // Taken once the review status is known, for two defaults below. A bare "confirmed" gives
    // lifecycle `active` and `isUserConfirmed` true; a missing status means pending, hence
    // `candidate` and false.
    const bool confirmed = m.reviewStatus == PersonalMemoryReviewStatus::confirmed;
    r.withDefault(u"updatedAt", m.updatedAt, m.lastObservedAt);
    r.optional(u"origin", m.origin);
    r.optional(u"formation", m.formation);
    r.optional(u"provenance", m.provenance);
    r.optional(u"contentType", m.contentType);
    r.withDefault(u"scope", m.scope, PersonalMemoryScope::global);
    r.optional(u"scopeIdentifier", m.scopeIdentifier);
    r.withDefault(u"lifecycle", m.lifecycle, confirmed ? PersonalMemoryLifecycle::active : PersonalMemoryLifecycle::candidate);
    r.withDefault(u"temporalType", m.temporalType, PersonalMemoryTemporalType::evolving);
    r.withDefault(u"evidence", m.evidence, QList<PersonalMemoryEvidence>());
    // A stored value wins over the derived one, so this flag and the review status may disagree.
    r.withDefault(u"isUserConfirmed", m.isUserConfirmed, confirmed);
    r.optional(u"lastMutation", m.lastMutation);
    return r.finish(std::move(m));
}

QJsonValue PersonalMemoryItem::toJson() const
{
    JsonWriter w;
    putPersonalMemoryItemFields(w, *this);
    return w.object();
}

void PersonalMemoryItem::writeJson(JsonText& out) const
{
    JsonObjectText w(out);
    putPersonalMemoryItemFields(w, *this);
    w.finish();
}

size_t qHash(const PersonalMemoryItem& m, size_t seed)
{
    // Feeds the fields in two batches into one hasher; a field that equality ignores must not be
    // added, or equal items could hash apart.
    return RecordHasher(seed)
        .add(m.id, m.category, m.statement, m.detail, m.confidence, m.sourceNoteIDs, m.firstObservedAt, m.lastObservedAt,
             m.expiresAt, m.reviewStatus, m.updatedAt)
        .add(m.origin, m.formation, m.provenance, m.contentType, m.scope, m.scopeIdentifier, m.lifecycle, m.temporalType,
             m.evidence, m.isUserConfirmed, m.lastMutation)
        .result();
}

} // namespace pinwharf
