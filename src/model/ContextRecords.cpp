/*
 * Turns the context hub's records into JSON and back, and orders identifier texts. Reading opens a
 * JsonReader, fills a fresh record and hands it over through finish. Writing has two routes, a
 * JSON value from toJson and text from writeJson, and for the object records that have both, one
 * field template feeds the two, so they cannot drift apart in keys or order. A new field has to be
 * added both to its record's fromJson and to what writes it, or it is lost in a round trip.
 */
#include "model/ContextRecords.h"

namespace pinwharf {

namespace {

// Fields are put in key order: the text writer sorts an object's members, and members already in order are
// not moved (an export's results run to tens of megabytes).

template <class W>
void putScopeFields(W& w, const ContextScope& s)
{
    w.put(QStringLiteral("identifier"), s.identifier).put(QStringLiteral("kind"), s.kind);
}

// W is JsonWriter or JsonObjectText; the chained calls rely on put returning something that has
// put again. By key order sourceID comes before sourceType, since "I" sorts before "T".
template <class W>
void putEvidenceFields(W& w, const ContextEvidence& e)
{
    w.put(QStringLiteral("id"), e.id)
        .put(QStringLiteral("originalNoteID"), e.originalNoteID)
        .put(QStringLiteral("recordedAt"), e.recordedAt)
        .put(QStringLiteral("snippet"), e.snippet)
        .put(QStringLiteral("sourceID"), e.sourceID)
        .put(QStringLiteral("sourceType"), e.sourceType)
        .put(QStringLiteral("strength"), e.strength);
}

template <class W>
void putProvenanceFields(W& w, const ContextProvenance& p)
{
    w.put(QStringLiteral("actor"), p.actor)
        .put(QStringLiteral("agent"), p.agent)
        .put(QStringLiteral("authorizationSource"), p.authorizationSource)
        .put(QStringLiteral("isUserConfirmed"), p.isUserConfirmed)
        .put(QStringLiteral("kind"), p.kind)
        .put(QStringLiteral("operationID"), p.operationID)
        .put(QStringLiteral("project"), p.project)
        .put(QStringLiteral("sessionID"), p.sessionID);
}

// The keys run alphabetically here but in struct order in fromJson, so compare the two lists by
// key and not by position. If a required key were dropped here, the written result could no longer
// be read back.
template <class W>
void putResultFields(W& w, const ContextResult& r)
{
    w.put(QStringLiteral("acceptanceState"), r.acceptanceState)
        .put(QStringLiteral("confidence"), r.confidence)
        .put(QStringLiteral("contentType"), r.contentType)
        .put(QStringLiteral("createdAt"), r.createdAt)
        .put(QStringLiteral("evidence"), r.evidence)
        .put(QStringLiteral("expiresAt"), r.expiresAt)
        .put(QStringLiteral("itemID"), r.itemID)
        .put(QStringLiteral("keywords"), QList<QString>(r.keywords))
        .put(QStringLiteral("lifecycle"), r.lifecycle)
        .put(QStringLiteral("originalNoteID"), r.originalNoteID)
        .put(QStringLiteral("policyVersion"), r.policyVersion)
        .put(QStringLiteral("provenance"), r.provenance)
        .put(QStringLiteral("scope"), r.scope)
        .put(QStringLiteral("sourceType"), r.sourceType)
        .put(QStringLiteral("text"), r.text)
        .put(QStringLiteral("title"), r.title)
        .put(QStringLiteral("updatedAt"), r.updatedAt);
}

template <class W>
void putProjectFields(W& w, const ContextProject& p)
{
    w.put(QStringLiteral("id"), p.id)
        .put(QStringLiteral("memoryIDs"), p.memoryIDs)
        .put(QStringLiteral("noteIDs"), p.noteIDs)
        .put(QStringLiteral("progress"), p.progress)
        .put(QStringLiteral("title"), p.title);
}

// An absent projects list and an empty one are different values: fromJson leaves the optional
// unset for a missing key, and an empty list is still a list.
template <class W>
void putExportFields(W& w, const ContextExport& e)
{
    w.put(QStringLiteral("generatedAt"), e.generatedAt)
        .put(QStringLiteral("policyVersion"), e.policyVersion)
        .put(QStringLiteral("projects"), e.projects)
        .put(QStringLiteral("results"), e.results)
        .put(QStringLiteral("schemaVersion"), e.schemaVersion);
}

// The caller passes an instantiated template such as putScopeFields<JsonWriter>; its writer type
// has to match the one created here.
template <class T, class Put>
QJsonValue toObject(const T& value, Put put)
{
    JsonWriter w;
    put(w, value);
    return w.object();
}

// The text counterpart of toObject: fields go to the caller's JsonText without a JsonWriter object
// in between. Call finish after the last field, since it ends the object that the puts fill.
template <class T, class Put>
void writeObject(JsonText& out, const T& value, Put put)
{
    JsonObjectText w(out);
    put(w, value);
    w.finish();
}

} // namespace

ContextPolicyVersion ContextPolicyVersion::current()
{
    return {QStringLiteral("kelvo.context.retrieval.v1")};
}

// Accepts whatever string decodes and does not compare it with current(), so a record made under
// another policy still loads and keeps its version text. A caller that needs the current policy
// has to compare for itself.
Decoded<ContextPolicyVersion> ContextPolicyVersion::fromJson(const QJsonValue& value, const QString& path)
{
    auto text = JsonCodec<QString>::decode(value, path);
    if (!text)
        return std::unexpected(text.error());
    return ContextPolicyVersion{std::move(*text)};
}

// The kind is read as plain text and is not checked against the known scopes, nor is a missing
// identifier refused for a kind that would need one.
Decoded<ContextScope> ContextScope::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ContextScope s;
    r->required(u"kind", s.kind);
    r->optional(u"identifier", s.identifier);
    return r->finish(std::move(s));
}

QJsonValue ContextScope::toJson() const { return toObject(*this, putScopeFields<JsonWriter>); }
void ContextScope::writeJson(JsonText& out) const { writeObject(out, *this, putScopeFields<JsonObjectText>); }

// All eight keys are required, so an unrestricted query still has to send an empty contentTypes
// list. The function adds no range check on limit: a zero or negative number that decodes is
// passed on as it is.
Decoded<ContextQuery> ContextQuery::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ContextQuery q;
    QList<QString> contentTypes;
    r->required(u"query", q.query);
    r->required(u"purpose", q.purpose);
    r->required(u"consumer", q.consumer);
    r->required(u"scope", q.scope);
    r->required(u"contentTypes", contentTypes);
    r->required(u"policyVersion", q.policyVersion);
    r->required(u"asOf", q.asOf);
    r->required(u"limit", q.limit);
    // Has to run before the return, because finish receives the record by move and a later
    // assignment would miss the result.
    q.contentTypes = QStringList(contentTypes);
    return r->finish(std::move(q));
}

// Queries have no writeJson, so this lists its fields directly instead of sharing a template, and
// it follows the struct's order. The order carries no meaning in the resulting object.
QJsonValue ContextQuery::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("query"), query)
        .put(QStringLiteral("purpose"), purpose)
        .put(QStringLiteral("consumer"), consumer)
        .put(QStringLiteral("scope"), scope)
        .put(QStringLiteral("contentTypes"), QList<QString>(contentTypes))
        .put(QStringLiteral("policyVersion"), policyVersion)
        .put(QStringLiteral("asOf"), asOf)
        .put(QStringLiteral("limit"), limit)
        .object();
}

Decoded<ContextEvidence> ContextEvidence::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ContextEvidence e;
    r->required(u"id", e.id);
    r->required(u"sourceType", e.sourceType);
    r->required(u"sourceID", e.sourceID);
    r->optional(u"originalNoteID", e.originalNoteID);
    r->required(u"snippet", e.snippet);
    r->required(u"strength", e.strength);
    r->required(u"recordedAt", e.recordedAt);
    return r->finish(std::move(e));
}

QJsonValue ContextEvidence::toJson() const { return toObject(*this, putEvidenceFields<JsonWriter>); }
void ContextEvidence::writeJson(JsonText& out) const { writeObject(out, *this, putEvidenceFields<JsonObjectText>); }

// Only kind and isUserConfirmed must be present; the six optional fields say who or what acted,
// and a record lacking them all still decodes.
Decoded<ContextProvenance> ContextProvenance::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ContextProvenance p;
    r->required(u"kind", p.kind);
    r->required(u"isUserConfirmed", p.isUserConfirmed);
    r->optional(u"actor", p.actor);
    r->optional(u"agent", p.agent);
    r->optional(u"sessionID", p.sessionID);
    r->optional(u"project", p.project);
    r->optional(u"authorizationSource", p.authorizationSource);
    r->optional(u"operationID", p.operationID);
    return r->finish(std::move(p));
}

QJsonValue ContextProvenance::toJson() const { return toObject(*this, putProvenanceFields<JsonWriter>); }
void ContextProvenance::writeJson(JsonText& out) const
{
    writeObject(out, *this, putProvenanceFields<JsonObjectText>);
}

// Of the seventeen keys, originalNoteID and expiresAt are the ones that may be missing. Nested
// evidence, scope and provenance are read as part of this record, and nothing here compares the
// dates with each other, for example that updatedAt is not before createdAt.
Decoded<ContextResult> ContextResult::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ContextResult c;
    QList<QString> keywords;
    r->required(u"itemID", c.itemID);
    r->required(u"contentType", c.contentType);
    r->required(u"sourceType", c.sourceType);
    r->optional(u"originalNoteID", c.originalNoteID);
    r->required(u"title", c.title);
    r->required(u"text", c.text);
    r->required(u"keywords", keywords);
    r->required(u"evidence", c.evidence);
    r->required(u"createdAt", c.createdAt);
    r->required(u"updatedAt", c.updatedAt);
    r->optional(u"expiresAt", c.expiresAt);
    r->required(u"confidence", c.confidence);
    r->required(u"lifecycle", c.lifecycle);
    r->required(u"acceptanceState", c.acceptanceState);
    r->required(u"scope", c.scope);
    r->required(u"provenance", c.provenance);
    r->required(u"policyVersion", c.policyVersion);
    c.keywords = QStringList(keywords);
    return r->finish(std::move(c));
}

QJsonValue ContextResult::toJson() const { return toObject(*this, putResultFields<JsonWriter>); }
void ContextResult::writeJson(JsonText& out) const { writeObject(out, *this, putResultFields<JsonObjectText>); }

Decoded<ContextProject> ContextProject::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ContextProject p;
    r->required(u"id", p.id);
    r->required(u"title", p.title);
    r->required(u"noteIDs", p.noteIDs);
    r->required(u"memoryIDs", p.memoryIDs);
    r->optional(u"progress", p.progress);
    return r->finish(std::move(p));
}

QJsonValue ContextProject::toJson() const { return toObject(*this, putProjectFields<JsonWriter>); }
void ContextProject::writeJson(JsonText& out) const { writeObject(out, *this, putProjectFields<JsonObjectText>); }

// The schema version is read but not compared with an expected text, so the caller decides whether
// it can use the document.
Decoded<ContextExport> ContextExport::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ContextExport e;
    r->required(u"schemaVersion", e.schemaVersion);
    r->required(u"policyVersion", e.policyVersion);
    r->required(u"generatedAt", e.generatedAt);
    r->required(u"results", e.results);
    r->optional(u"projects", e.projects);
    return r->finish(std::move(e));
}

QJsonValue ContextExport::toJson() const { return toObject(*this, putExportFields<JsonWriter>); }
void ContextExport::writeJson(JsonText& out) const { writeObject(out, *this, putExportFields<JsonObjectText>); }

// Walks both texts to the first differing code unit and decides there. Equal texts give false both
// ways, so the function is a strict ordering that std::sort can take.
bool textPrecedes(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates (U+D800–DFFF) stand for scalars above U+FFFF: lift them over U+E000–FFFF.
        const auto rank = [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF ? c + 0x2000u : c >= 0xE000 ? c - 0x800u : c; };
        // Plain UTF-16 order would put U+1F600, which starts with 0xD83D, before U+FF5E. The ranks
        // turn that round: 0xD83D becomes 0xF83D and 0xFF5E becomes 0xF75E, so U+FF5E comes first,
        // as its smaller scalar demands. Units below 0xD800 keep their value, and the two shifted
        // ranges swap places without overlapping.
        return rank(x) < rank(y);
    }
    // One text is a prefix of the other here, so the shorter goes first: "ab" before "abc", and an
    // empty text before any non-empty one.
    return a.size() < b.size();
}

} // namespace pinwharf
