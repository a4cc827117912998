/*
 * Reads and writes the agent provenance records as JSON and decides whether an agent request may
 * go ahead. Each record's toJson uses the same key names as its fromJson, so a renamed key has to
 * change in both. The two gates share one identity check but accept different authorization
 * sources, and each stops at the first failed test, so the order of tests fixes which denial a
 * caller sees. One gate returns the accepted context, the other an audit record that holds it.
 */
#include "model/AgentProvenance.h"

namespace pinwharf {

Decoded<AgentAuthorizationContext> AgentAuthorizationContext::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    AgentAuthorizationContext c;
    r->required(u"authorizationSource", c.authorizationSource);
    r->required(u"actor", c.actor);
    r->required(u"agent", c.agent);
    r->required(u"sessionID", c.sessionID);
    r->required(u"project", c.project);
    r->required(u"scope", c.scope);
    r->required(u"operationID", c.operationID);
    r->required(u"explicitUserInstruction", c.explicitUserInstruction);
    r->required(u"userInstruction", c.userInstruction);
    // The single reads are not checked one by one; finish decides whether the caller gets the
    // record or an error.
    return r->finish(std::move(c));
}

QJsonValue AgentAuthorizationContext::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("authorizationSource"), authorizationSource)
        .put(QStringLiteral("actor"), actor)
        .put(QStringLiteral("agent"), agent)
        .put(QStringLiteral("sessionID"), sessionID)
        .put(QStringLiteral("project"), project)
        .put(QStringLiteral("scope"), scope)
        .put(QStringLiteral("operationID"), operationID)
        .put(QStringLiteral("explicitUserInstruction"), explicitUserInstruction)
        .put(QStringLiteral("userInstruction"), userInstruction)
        .object();
}

Decoded<AgentMutationAudit> AgentMutationAudit::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    AgentMutationAudit a;
    r->required(u"authorization", a.authorization);
    r->required(u"operation", a.operation);
    // Optional because an audit can lack a target: makeExternalAIRequestAudit leaves it empty.
    r->optional(u"targetID", a.targetID);
    r->required(u"conflictPolicy", a.conflictPolicy);
    r->required(u"recordedAt", a.recordedAt);
    return r->finish(std::move(a));
}

QJsonValue AgentMutationAudit::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("authorization"), authorization)
        .put(QStringLiteral("operation"), operation)
        .put(QStringLiteral("targetID"), targetID)
        .put(QStringLiteral("conflictPolicy"), conflictPolicy)
        .put(QStringLiteral("recordedAt"), recordedAt)
        .object();
}

Decoded<ProjectHandoff> ProjectHandoff::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ProjectHandoff h;
    r->required(u"completed", h.completed);
    r->required(u"blocker", h.blocker);
    r->required(u"nextStep", h.nextStep);
    r->required(u"updatedAt", h.updatedAt);
    // A handoff without a project id still decodes, unlike one that lacks nextStep.
    r->optional(u"projectID", h.projectID);
    return r->finish(std::move(h));
}

QJsonValue ProjectHandoff::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("completed"), completed)
        .put(QStringLiteral("blocker"), blocker)
        .put(QStringLiteral("nextStep"), nextStep)
        .put(QStringLiteral("updatedAt"), updatedAt)
        .put(QStringLiteral("projectID"), projectID)
        .object();
}

namespace {

bool isBlankGuardText(const QString& text)
{
    // Text of spaces or line breaks alone counts as blank, so a session id of two spaces is
    // refused like an empty one.
    return text.trimmed().isEmpty();
}

/// The identity fields, in the order both gates test them.
std::optional<AgentGuardDenial> missingIdentity(const AgentAuthorizationContext& c)
{
    // Only the first gap is reported: with agent and scope both blank the result is missingAgent,
    // and missingScope appears once agent is filled in.
    if (isBlankGuardText(c.actor))
        return AgentGuardDenial::missingActor;
    if (isBlankGuardText(c.agent))
        return AgentGuardDenial::missingAgent;
    if (isBlankGuardText(c.sessionID))
        return AgentGuardDenial::missingSession;
    if (isBlankGuardText(c.project))
        return AgentGuardDenial::missingProject;
    if (isBlankGuardText(c.scope))
        return AgentGuardDenial::missingScope;
    return std::nullopt;
}

} // namespace

std::expected<AgentAuthorizationContext, AgentGuardDenial>
validateForMutation(const std::optional<AgentAuthorizationContext>& context, const QUuid& expectedOperationID,
                    bool containsSensitiveContent, bool createsDerivedMemory)
{
    // An absent context gives the same denial as a source outside the two accepted below.
    if (!context)
        return std::unexpected(AgentGuardDenial::untrustedAuthorizationSource);
    const AgentAuthorizationContext& c = *context;
    if (c.authorizationSource != AgentAuthorizationSource::penrillAppUserAction
        && c.authorizationSource != AgentAuthorizationSource::localMCPUserInstruction)
        return std::unexpected(AgentGuardDenial::untrustedAuthorizationSource);
    if (const auto missing = missingIdentity(c))
        return std::unexpected(*missing);
    // Ties the authorization to a single operation: a complete context issued for operation A is
    // refused when B is expected.
    if (c.operationID != expectedOperationID)
        return std::unexpected(AgentGuardDenial::invalidOperationID);
    if (!c.explicitUserInstruction)
        return std::unexpected(AgentGuardDenial::missingExplicitInstruction);
    // The flag alone is not enough; the instruction's text must be there too.
    if (isBlankGuardText(c.userInstruction))
        return std::unexpected(AgentGuardDenial::missingInstructionEvidence);
    // Both conditions are needed for a denial: sensitive content passes when no derived memory is
    // made from it.
    if (containsSensitiveContent && createsDerivedMemory)
        return std::unexpected(AgentGuardDenial::sensitiveDerivedMemory);
    return c;
}

std::expected<AgentMutationAudit, AgentGuardDenial>
makeExternalAIRequestAudit(const AgentAuthorizationContext& context, bool containsSensitiveContent, Date recordedAt)
{
    // This source is not among those validateForMutation accepts, so one context cannot pass both
    // gates.
    if (context.authorizationSource != AgentAuthorizationSource::penrillAI)
        return std::unexpected(AgentGuardDenial::untrustedAuthorizationSource);
    if (const auto missing = missingIdentity(context))
        return std::unexpected(*missing);
    // Stricter than the mutation gate: sensitive content is refused here whether or not a derived
    // memory would result.
    if (containsSensitiveContent)
        return std::unexpected(AgentGuardDenial::sensitiveDerivedMemory);
    return AgentMutationAudit{context, QStringLiteral("ai_external_request"), std::nullopt,
                              AgentConflictPolicy::notApplicable, FiniteDate(recordedAt)};
}

} // namespace pinwharf
