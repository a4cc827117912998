/*
 * Defines the value types behind one remembered statement about the user: closed vocabularies, the
 * text that stands for each of their values, and three records that nest, an item holding optional
 * provenance and a list of evidence. The records are plain data; their equality is memberwise,
 * while the hashes name the fields by hand. The raw text matters beyond encoding, because the
 * profile code hands category, lifecycle and review text to the retrieval engine, which compares
 * the last two with literals. Default ids are random, so two freshly built items differ.
 */
#pragma once

#include "model/AgentProvenance.h"
#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

namespace pinwharf {

// Doubles as the quota group when memories are picked for a prompt. Each value also needs a label
// in `categoryLabel`, so a new category has to be added there as well as in its table below.
enum class PersonalMemoryCategory { aboutMe, active, recentState, gentleReminder };
// Independent of the lifecycle: a confirmed item may still be a candidate, and an archived one may
// still be confirmed. Retrieval tests both.
enum class PersonalMemoryReviewStatus { pending, confirmed, denied, skipped };
enum class PersonalMemoryOrigin { aiInference, deviceLocation, legacyMigration };
/// `explicit_` is the case "explicit" (a C++ keyword).
enum class PersonalMemoryFormation { explicit_, inferred, observed, gentlePrompt, device };
enum class PersonalMemoryContentType {
    selfAndRelationships,
    interestsAndPreferences,
    habitsAndBehaviorPatterns,
    goalsAndLongTermFocus,
    projectsAndOngoingThemes,
    recentStatesAndEvents,
};
enum class PersonalMemoryScope { global, topic, project };
enum class PersonalMemoryLifecycle { candidate, active, archived, superseded };
enum class PersonalMemoryTemporalType { stable, evolving, episodic };
enum class PersonalMemoryEvidenceSourceType { explicitSelfReport, noteDerived, observedBehavior, aiInferred, externalImport, deviceSignal };

// Pairs each enumerator with its raw text. The array length is written out, so a new enumerator
// needs a row and a larger count: a row too many does not compile, while a count too large leaves
// a value-initialised entry at the end.
template <>
struct RawEnumTable<PersonalMemoryCategory> {
    static constexpr std::array<RawCase<PersonalMemoryCategory>, 4> cases{{
        {PersonalMemoryCategory::aboutMe, u"aboutMe"},
        {PersonalMemoryCategory::active, u"active"},
        {PersonalMemoryCategory::recentState, u"recentState"},
        {PersonalMemoryCategory::gentleReminder, u"gentleReminder"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryReviewStatus> {
    // The retrieval engine compares these texts with its own literals. If "denied" were respelled
    // only here, a denied item with an active lifecycle would slip past the rejection test and be
    // selected.
    static constexpr std::array<RawCase<PersonalMemoryReviewStatus>, 4> cases{{
        {PersonalMemoryReviewStatus::pending, u"pending"},
        {PersonalMemoryReviewStatus::confirmed, u"confirmed"},
        {PersonalMemoryReviewStatus::denied, u"denied"},
        {PersonalMemoryReviewStatus::skipped, u"skipped"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryOrigin> {
    static constexpr std::array<RawCase<PersonalMemoryOrigin>, 3> cases{{
        {PersonalMemoryOrigin::aiInference, u"aiInference"},
        {PersonalMemoryOrigin::deviceLocation, u"deviceLocation"},
        {PersonalMemoryOrigin::legacyMigration, u"legacyMigration"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryFormation> {
    static constexpr std::array<RawCase<PersonalMemoryFormation>, 5> cases{{
        {PersonalMemoryFormation::explicit_, u"explicit"},
        {PersonalMemoryFormation::inferred, u"inferred"},
        {PersonalMemoryFormation::observed, u"observed"},
        {PersonalMemoryFormation::gentlePrompt, u"gentlePrompt"},
        {PersonalMemoryFormation::device, u"device"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryContentType> {
    static constexpr std::array<RawCase<PersonalMemoryContentType>, 6> cases{{
        {PersonalMemoryContentType::selfAndRelationships, u"selfAndRelationships"},
        {PersonalMemoryContentType::interestsAndPreferences, u"interestsAndPreferences"},
        {PersonalMemoryContentType::habitsAndBehaviorPatterns, u"habitsAndBehaviorPatterns"},
        {PersonalMemoryContentType::goalsAndLongTermFocus, u"goalsAndLongTermFocus"},
        {PersonalMemoryContentType::projectsAndOngoingThemes, u"projectsAndOngoingThemes"},
        {PersonalMemoryContentType::recentStatesAndEvents, u"recentStatesAndEvents"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryScope> {
    static constexpr std::array<RawCase<PersonalMemoryScope>, 3> cases{{
        {PersonalMemoryScope::global, u"global"},
        {PersonalMemoryScope::topic, u"topic"},
        {PersonalMemoryScope::project, u"project"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryLifecycle> {
    // Also matched by literal in the retrieval engine: with "archived" respelled only here, a
    // confirmed archived item would pass. The text "active" occurs among the categories too, so
    // raw text means something only together with its enum type.
    static constexpr std::array<RawCase<PersonalMemoryLifecycle>, 4> cases{{
        {PersonalMemoryLifecycle::candidate, u"candidate"},
        {PersonalMemoryLifecycle::active, u"active"},
        {PersonalMemoryLifecycle::archived, u"archived"},
        {PersonalMemoryLifecycle::superseded, u"superseded"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryTemporalType> {
    static constexpr std::array<RawCase<PersonalMemoryTemporalType>, 3> cases{{
        {PersonalMemoryTemporalType::stable, u"stable"},
        {PersonalMemoryTemporalType::evolving, u"evolving"},
        {PersonalMemoryTemporalType::episodic, u"episodic"},
    }};
};
template <>
struct RawEnumTable<PersonalMemoryEvidenceSourceType> {
    // Snake case here, unlike the other tables, whose text follows the enumerator names. Text
    // derived from the names would not match these rows.
    static constexpr std::array<RawCase<PersonalMemoryEvidenceSourceType>, 6> cases{{
        {PersonalMemoryEvidenceSourceType::explicitSelfReport, u"explicit_self_report"},
        {PersonalMemoryEvidenceSourceType::noteDerived, u"note_derived"},
        {PersonalMemoryEvidenceSourceType::observedBehavior, u"observed_behavior"},
        {PersonalMemoryEvidenceSourceType::aiInferred, u"ai_inferred"},
        {PersonalMemoryEvidenceSourceType::externalImport, u"external_import"},
        {PersonalMemoryEvidenceSourceType::deviceSignal, u"device_signal"},
    }};
};

/// One observation that supports a memory. Strict: every key but "noteID" is required.
struct PersonalMemoryEvidence {
    QUuid id = QUuid::createUuid();
    PersonalMemoryEvidenceSourceType sourceType = PersonalMemoryEvidenceSourceType::noteDerived;
    std::optional<QUuid> noteID;
    QString snippet;
    FiniteDouble strength;
    FiniteDate recordedAt;

    [[nodiscard]] static Decoded<PersonalMemoryEvidence> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    /// The text of `toJson`, written without building it.
    void writeJson(JsonText& out) const;

    friend bool operator==(const PersonalMemoryEvidence&, const PersonalMemoryEvidence&) = default;
    // Equality picks up a new field by itself, but this list does not. Leaving a field out keeps
    // the hash valid, since equal records still hash alike, and only costs collisions; hashing
    // something that equality ignores would break lookups.
    friend size_t qHash(const PersonalMemoryEvidence& e, size_t seed = 0)
    {
        return RecordHasher(seed).add(e.id, e.sourceType, e.noteID, e.snippet, e.strength, e.recordedAt).result();
    }
};

/// Who or what submitted a memory. Every key may be missing: "source" reads as "agent", "submittedAt" as the
/// time of reading (`Clock::shared()`), an unknown "contentType" as absent.
struct PersonalMemoryProvenance {
    // The default is the exact text that `isAgentProjectMemory` asks for, so a record whose source
    // was never set meets that part of its test.
    QString source = QStringLiteral("agent");
    std::optional<QString> agentName;
    std::optional<QString> sessionID;
    std::optional<QString> projectScope;
    std::optional<PersonalMemoryContentType> contentType;
    std::optional<QString> purpose;
    std::optional<QUuid> requestID;
    // Default construction leaves this at FiniteDate's own default; the time of reading is filled
    // in by decoding only, so code that builds a record by hand has to set it.
    FiniteDate submittedAt;
    std::optional<AgentAuthorizationSource> authorizationSource;
    std::optional<QString> actor;
    std::optional<QUuid> operationID;

    [[nodiscard]] static Decoded<PersonalMemoryProvenance> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const PersonalMemoryProvenance&, const PersonalMemoryProvenance&) = default;
    friend size_t qHash(const PersonalMemoryProvenance& p, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(p.source, p.agentName, p.sessionID, p.projectScope, p.contentType, p.purpose, p.requestID, p.submittedAt,
                 p.authorizationSource, p.actor, p.operationID)
            .result();
    }
};

/// One remembered fact or preference about the user.
struct PersonalMemoryItem {
    QUuid id = QUuid::createUuid();
    PersonalMemoryCategory category = PersonalMemoryCategory::aboutMe;
    // Goes into the prompt line untrimmed, followed by a full-width colon and `detail`. With an
    // empty detail the line ends in that colon.
    QString statement;
    QString detail;
    // Ranks items only when their `updatedAt` is equal: a newer item at 0.2 comes before an older
    // one at 0.9.
    FiniteDouble confidence;
    // List equality respects order, so the same notes in another order make two items unequal.
    QList<QUuid> sourceNoteIDs;
    FiniteDate firstObservedAt;
    FiniteDate lastObservedAt;
    // Absent means the item does not expire. When set, it is the first moment at which the item no
    // longer counts.
    std::optional<FiniteDate> expiresAt;
    // Together with the candidate lifecycle below, this keeps a new item out of prompts.
    // Confirming it is enough to let it in, whereas making it active while it is still pending is
    // not.
    PersonalMemoryReviewStatus reviewStatus = PersonalMemoryReviewStatus::pending;
    // The first sort key for prompts. Raising it moves the item forward in its category and can
    // push another one past the limit of four.
    FiniteDate updatedAt;
    std::optional<PersonalMemoryOrigin> origin;
    std::optional<PersonalMemoryFormation> formation;
    std::optional<PersonalMemoryProvenance> provenance;
    std::optional<PersonalMemoryContentType> contentType;
    PersonalMemoryScope scope = PersonalMemoryScope::global;
    // Nothing in the struct ties this to `scope`: a project item may lack an identifier and a
    // global one may carry it, so test before use.
    std::optional<QString> scopeIdentifier;
    PersonalMemoryLifecycle lifecycle = PersonalMemoryLifecycle::candidate;
    PersonalMemoryTemporalType temporalType = PersonalMemoryTemporalType::evolving;
    QList<PersonalMemoryEvidence> evidence;
    // Chooses only the wording in `promptLine`. Selection goes by `reviewStatus`, so a confirmed
    // item with false here is still recalled, labelled as an accepted AI inference.
    bool isUserConfirmed = false;
    std::optional<AgentMutationAudit> lastMutation;

    /// Submitted by an outside agent for a project: provenance source exactly "agent", not authorised by the
    /// app's own AI, and project scope or (own, else provenance) content type projectsAndOngoingThemes.
    [[nodiscard]] bool isAgentProjectMemory() const;
    /// Confirmed, neither archived nor superseded, and not expired at `moment` (an item expiring exactly then is no longer in effect).
    [[nodiscard]] bool isInEffect(Date moment) const;
    /// Recency order: later `updatedAt`, then higher confidence, then the lower upper-case id text first.
    [[nodiscard]] static bool comesBefore(const PersonalMemoryItem& a, const PersonalMemoryItem& b);

    /// Tolerant of older files: missing keys take defaults, some derived from the review status.
    [[nodiscard]] static Decoded<PersonalMemoryItem> fromJson(const QJsonValue& value, const QString& path);
    // Paired with `writeJson`: a key added to or changed in one has to change in the other, or the
    // two texts diverge.
    [[nodiscard]] QJsonValue toJson() const;
    /// The text of `toJson`, written without building it.
    void writeJson(JsonText& out) const;

    friend bool operator==(const PersonalMemoryItem&, const PersonalMemoryItem&) = default;
    friend size_t qHash(const PersonalMemoryItem& m, size_t seed);
};

// The default seed sits here because a friend declaration may carry a default argument only when
// it is also the definition.
size_t qHash(const PersonalMemoryItem& m, size_t seed = 0);

} // namespace pinwharf
