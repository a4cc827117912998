#pragma once

#include "model/Finite.h"
#include "model/Hashing.h"
#include "platform/Json.h"

#include <expected>

namespace pinwharf {

/// Who authorised an agent or AI operation.
enum class AgentAuthorizationSource { penrillAppUserAction, penrillAI, localMCPUserInstruction, externalAgent };

/// How a mutation treats content that may have changed under it.
enum class AgentConflictPolicy { notApplicable, rejectOnVersionMismatch, explicitReplace, append, metadataOnly };

/// Why an agent or AI operation was refused; callers report it by its raw value.
enum class AgentGuardDenial {
    untrustedAuthorizationSource,
    missingActor,
    missingAgent,
    missingSession,
    missingProject,
    missingScope,
    invalidOperationID,
    missingExplicitInstruction,
    missingInstructionEvidence,
    sensitiveDerivedMemory,
};

template <>
struct RawEnumTable<AgentGuardDenial> {
    static constexpr std::array<RawCase<AgentGuardDenial>, 10> cases{{
        {AgentGuardDenial::untrustedAuthorizationSource, u"untrustedAuthorizationSource"},
        {AgentGuardDenial::missingActor, u"missingActor"},
        {AgentGuardDenial::missingAgent, u"missingAgent"},
        {AgentGuardDenial::missingSession, u"missingSession"},
        {AgentGuardDenial::missingProject, u"missingProject"},
        {AgentGuardDenial::missingScope, u"missingScope"},
        {AgentGuardDenial::invalidOperationID, u"invalidOperationID"},
        {AgentGuardDenial::missingExplicitInstruction, u"missingExplicitInstruction"},
        {AgentGuardDenial::missingInstructionEvidence, u"missingInstructionEvidence"},
        {AgentGuardDenial::sensitiveDerivedMemory, u"sensitiveDerivedMemory"},
    }};
};

template <>
struct RawEnumTable<AgentAuthorizationSource> {
    static constexpr std::array<RawCase<AgentAuthorizationSource>, 4> cases{{
        {AgentAuthorizationSource::penrillAppUserAction, u"penrill_app_user_action"},
        {AgentAuthorizationSource::penrillAI, u"penrill_ai"},
        {AgentAuthorizationSource::localMCPUserInstruction, u"local_mcp_user_instruction"},
        {AgentAuthorizationSource::externalAgent, u"external_agent"},
    }};
};
template <>
struct RawEnumTable<AgentConflictPolicy> {
    static constexpr std::array<RawCase<AgentConflictPolicy>, 5> cases{{
        {AgentConflictPolicy::notApplicable, u"notApplicable"},
        {AgentConflictPolicy::rejectOnVersionMismatch, u"rejectOnVersionMismatch"},
        {AgentConflictPolicy::explicitReplace, u"explicitReplace"},
        {AgentConflictPolicy::append, u"append"},
        {AgentConflictPolicy::metadataOnly, u"metadataOnly"},
    }};
};

/// Who authorised an operation; every key is required in JSON.
struct AgentAuthorizationContext {
    AgentAuthorizationSource authorizationSource = AgentAuthorizationSource::penrillAppUserAction;
    QString actor;
    QString agent;
    QString sessionID;
    QString project;
    QString scope;
    QUuid operationID;
    bool explicitUserInstruction = false;
    QString userInstruction;

    [[nodiscard]] static Decoded<AgentAuthorizationContext> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const AgentAuthorizationContext&, const AgentAuthorizationContext&) = default;
    friend size_t qHash(const AgentAuthorizationContext& c, size_t seed = 0)
    {
        return RecordHasher(seed)
            .add(c.authorizationSource, c.actor, c.agent, c.sessionID, c.project, c.scope, c.operationID,
                 c.explicitUserInstruction, c.userInstruction)
            .result();
    }
};

/// The audit of one agent or AI mutation.
struct AgentMutationAudit {
    AgentAuthorizationContext authorization;
    QString operation;
    std::optional<QUuid> targetID;
    AgentConflictPolicy conflictPolicy = AgentConflictPolicy::notApplicable;
    FiniteDate recordedAt;

    [[nodiscard]] static Decoded<AgentMutationAudit> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const AgentMutationAudit&, const AgentMutationAudit&) = default;
    friend size_t qHash(const AgentMutationAudit& a, size_t seed = 0)
    {
        return RecordHasher(seed).add(a.authorization, a.operation, a.targetID, a.conflictPolicy, a.recordedAt).result();
    }
};

/// The progress note an agent or the user leaves on a project (a topic collection).
struct ProjectHandoff {
    QString completed;
    QString blocker;
    QString nextStep;
    FiniteDate updatedAt;
    std::optional<QString> projectID;

    /// Whether any of the three texts is non-empty; not trimmed, so spaces count.
    [[nodiscard]] bool hasContent() const { return !completed.isEmpty() || !blocker.isEmpty() || !nextStep.isEmpty(); }

    [[nodiscard]] static Decoded<ProjectHandoff> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;

    friend bool operator==(const ProjectHandoff&, const ProjectHandoff&) = default;
    friend size_t qHash(const ProjectHandoff& h, size_t seed = 0)
    {
        return RecordHasher(seed).add(h.completed, h.blocker, h.nextStep, h.updatedAt, h.projectID).result();
    }
};

/// The gate of agent mutations: the context when it may change the user's data, else the first failed check.
/// Sensitive content refuses only a mutation that writes derived memory.
[[nodiscard]] std::expected<AgentAuthorizationContext, AgentGuardDenial>
validateForMutation(const std::optional<AgentAuthorizationContext>& context, const QUuid& expectedOperationID,
                    bool containsSensitiveContent, bool createsDerivedMemory);

/// The gate of the app's own AI requests to the outside service: their audit, or the first failed check.
[[nodiscard]] std::expected<AgentMutationAudit, AgentGuardDenial>
makeExternalAIRequestAudit(const AgentAuthorizationContext& context, bool containsSensitiveContent, Date recordedAt);

} // namespace pinwharf
