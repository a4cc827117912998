/*
 * Declares plain value records for asking for context and for handing it out, each with JSON
 * conversion, equality and a hash. They nest: an export holds results and optional projects, a
 * result holds its evidence, scope, provenance and policy version, and a query carries a scope and
 * a policy version too. Equality is memberwise, and each hash takes in the same members, so equal
 * records hash alike. A member added later joins the equality by itself, but the hash and the JSON
 * code have to be extended by hand.
 */
#pragma once

#include "model/AgentProvenance.h"
#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

#include <QtCore/QStringList>

#include <optional>

namespace pinwharf {

// What the context hub answers: queries, results with their evidence and provenance, projects and the export
// document. Keys are the field names; optional fields are left out when absent and read absent from a missing
// key or null; every other field is required. Dates follow the thread's `ScopedJsonDateCoding`.

/// The retrieval policy a query asks for and a result was made under. A bare JSON string.
struct ContextPolicyVersion {
    // Kept as text rather than an enum, so a version this program does not know survives reading
    // and writing unchanged.
    QString rawValue;

    /// "kelvo.context.retrieval.v1", the only one in use.
    [[nodiscard]] static ContextPolicyVersion current();

    [[nodiscard]] static Decoded<ContextPolicyVersion> fromJson(const QJsonValue& value, const QString& path);
    // Gives the string itself with no object around it; writeJson must keep to the same form.
    [[nodiscard]] QJsonValue toJson() const { return rawValue; }
    void writeJson(JsonText& out) const { out.writeString(rawValue); }

    friend bool operator==(const ContextPolicyVersion&, const ContextPolicyVersion&) = default;
    friend size_t qHash(const ContextPolicyVersion& v, size_t seed = 0) { return qHash(v.rawValue, seed); }
};

// How far a query reaches or where a result belongs. The kind is free text, so the type does not
// stop a kind outside the listed ones.
struct ContextScope {
    /// "global", "topic" or "project".
    QString kind;
    std::optional<QString> identifier;

    // Leaves the identifier absent, which is not equal to an identifier holding an empty string;
    // build global scopes here so that they compare equal.
    [[nodiscard]] static ContextScope global() { return {QStringLiteral("global"), std::nullopt}; }

    [[nodiscard]] static Decoded<ContextScope> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    void writeJson(JsonText& out) const;

    friend bool operator==(const ContextScope&, const ContextScope&) = default;
    friend size_t qHash(const ContextScope& s, size_t seed = 0) { return RecordHasher(seed).add(s.kind, s.identifier).result(); }
};

// One request to the hub. It has toJson but no writeJson, unlike the records that go into an
// export.
struct ContextQuery {
    QString query;
    QString purpose;
    QString consumer;
    ContextScope scope;
    /// Empty admits every content type.
    QStringList contentTypes;
    ContextPolicyVersion policyVersion;
    FiniteDate asOf;
    // Starts at 0 and is signed; the record sets no bounds, so whoever runs the query has to deal
    // with zero and negative values.
    qint64 limit = 0;

    [[nodiscard]] static Decoded<ContextQuery> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ContextQuery&, const ContextQuery&) = default;
    friend size_t qHash(const ContextQuery& q, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(q.query, q.purpose, q.consumer, q.scope, q.contentTypes, q.policyVersion, q.asOf, q.limit)
            .result();
    }
};

// One piece of support for a result: a snippet, where it came from and how strongly it counts.
struct ContextEvidence {
    QString id;
    QString sourceType;
    QString sourceID;
    std::optional<QString> originalNoteID;
    QString snippet;
    // The type carries no 0 to 1 range, so do not assume one from this record.
    FiniteDouble strength;
    FiniteDate recordedAt;

    [[nodiscard]] static Decoded<ContextEvidence> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    void writeJson(JsonText& out) const;

    friend bool operator==(const ContextEvidence&, const ContextEvidence&) = default;
    friend size_t qHash(const ContextEvidence& e, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(e.id, e.sourceType, e.sourceID, e.originalNoteID, e.snippet, e.strength, e.recordedAt)
            .result();
    }
};

// Where a result came from and whether the user confirmed it; the flag stays false until something
// sets it.
struct ContextProvenance {
    QString kind;
    bool isUserConfirmed = false;
    std::optional<QString> actor;
    std::optional<QString> agent;
    std::optional<QString> sessionID;
    std::optional<QString> project;
    // Plain text here, whereas AgentAuthorizationContext holds an AgentAuthorizationSource and a
    // QUuid for the operation. An unknown source or a malformed operation id is therefore not
    // refused by the type.
    std::optional<QString> authorizationSource;
    std::optional<QString> operationID;

    [[nodiscard]] static Decoded<ContextProvenance> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    void writeJson(JsonText& out) const;

    friend bool operator==(const ContextProvenance&, const ContextProvenance&) = default;
    friend size_t qHash(const ContextProvenance& p, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(p.kind, p.isUserConfirmed, p.actor, p.agent, p.sessionID, p.project, p.authorizationSource,
                 p.operationID)
            .result();
    }
};

/// One recalled note, relationship or memory item; identified by `itemID`.
struct ContextResult {
    QString itemID;
    QString contentType;
    QString sourceType;
    std::optional<QString> originalNoteID;
    QString title;
    QString text;
    QStringList keywords;
    QList<ContextEvidence> evidence;
    FiniteDate createdAt;
    FiniteDate updatedAt;
    // No expiry is expressed by absence, not by a special far-off date, so test the optional
    // before comparing.
    std::optional<FiniteDate> expiresAt;
    FiniteDouble confidence;
    QString lifecycle;
    QString acceptanceState;
    ContextScope scope;
    ContextProvenance provenance;
    ContextPolicyVersion policyVersion;

    [[nodiscard]] static Decoded<ContextResult> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    void writeJson(JsonText& out) const;

    friend bool operator==(const ContextResult&, const ContextResult&) = default;
    // Hashes the whole record, not just itemID. Two results with the same itemID but different
    // text are unequal and can both sit in one hash set; to find duplicates by item, key on itemID
    // itself.
    friend size_t qHash(const ContextResult& r, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(r.itemID, r.contentType, r.sourceType, r.originalNoteID, r.title, r.text, r.keywords, r.evidence,
                 r.createdAt, r.updatedAt, r.expiresAt, r.confidence, r.lifecycle, r.acceptanceState, r.scope,
                 r.provenance, r.policyVersion)
            .result();
    }
};

/// One topic collection handed to agents as a project.
struct ContextProject {
    QString id;
    QString title;
    // Order counts in equality: the same notes listed in another order make a different project.
    QList<QUuid> noteIDs;
    /// Ascending by their text.
    QList<QUuid> memoryIDs;
    // May be absent, or present with three empty texts; ProjectHandoff::hasContent tells the
    // latter apart. The handoff has its own optional projectID, and nothing in this record ties it
    // to id.
    std::optional<ProjectHandoff> progress;

    [[nodiscard]] static Decoded<ContextProject> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    void writeJson(JsonText& out) const;

    friend bool operator==(const ContextProject&, const ContextProject&) = default;
    friend size_t qHash(const ContextProject& p, size_t seed = 0)
    {
        return RecordHasher(seed).add(p.id, p.title, p.noteIDs, p.memoryIDs, p.progress).result();
    }
};

/// The document of "context-export.v1.json".
struct ContextExport {
    /// "kelvo.context.v1".
    QString schemaVersion;
    ContextPolicyVersion policyVersion;
    FiniteDate generatedAt;
    QList<ContextResult> results;
    // Absent and empty are distinct: an unset optional says the document has no project list, an
    // empty list says it has one with no entries.
    std::optional<QList<ContextProject>> projects;

    [[nodiscard]] static Decoded<ContextExport> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    void writeJson(JsonText& out) const;

    friend bool operator==(const ContextExport&, const ContextExport&) = default;
    friend size_t qHash(const ContextExport& e, size_t seed = 0)
    {
        return RecordHasher(seed).add(e.schemaVersion, e.policyVersion, e.generatedAt, e.results, e.projects).result();
    }
};

/// Identifier texts in Unicode scalar order (UTF-16 order differs only above the surrogates).
[[nodiscard]] bool textPrecedes(QStringView a, QStringView b);

} // namespace pinwharf
