#include "model/AgentProvenance.h"

#include <gtest/gtest.h>

#include <functional>

namespace pinwharf::test {
namespace {

const QUuid requestID = QUuid::fromString(QStringLiteral("6F1D2A3B-0C4D-4E5F-8A9B-0C1D2E3F4A5B"));

AgentAuthorizationContext acceptable(AgentAuthorizationSource source = AgentAuthorizationSource::localMCPUserInstruction)
{
    return AgentAuthorizationContext{source,
                                     QStringLiteral("user"),
                                     QStringLiteral("tool"),
                                     QStringLiteral("s1"),
                                     QStringLiteral("p"),
                                     QStringLiteral("project:p"),
                                     requestID,
                                     true,
                                     QStringLiteral("please write it")};
}

TEST(AgentMutationGuard, ChecksInOrder)
{
    using Change = std::function<void(AgentAuthorizationContext&)>;
    struct Case {
        const char* name;
        Change change;
        bool sensitive;
        bool derived;
        std::optional<AgentGuardDenial> denial;
    };
    const QUuid other = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const Case cases[] = {
        {"accepted", [](auto&) {}, false, false, std::nullopt},
        {"app user action accepted", [](auto& c) { c.authorizationSource = AgentAuthorizationSource::penrillAppUserAction; },
         false, true, std::nullopt},
        {"own AI", [](auto& c) { c.authorizationSource = AgentAuthorizationSource::penrillAI; }, false, false,
         AgentGuardDenial::untrustedAuthorizationSource},
        {"external agent", [](auto& c) { c.authorizationSource = AgentAuthorizationSource::externalAgent; }, false, false,
         AgentGuardDenial::untrustedAuthorizationSource},
        {"spaces actor before empty agent",
         [](auto& c) {
             c.actor = QStringLiteral("   ");
             c.agent.clear();
         },
         false, false, AgentGuardDenial::missingActor},
        {"agent", [](auto& c) { c.agent = QStringLiteral("\t"); }, false, false, AgentGuardDenial::missingAgent},
        {"session", [](auto& c) { c.sessionID.clear(); }, false, false, AgentGuardDenial::missingSession},
        {"project", [](auto& c) { c.project = QStringLiteral("\u3000"); }, false, false, AgentGuardDenial::missingProject},
        {"scope", [](auto& c) { c.scope.clear(); }, false, false, AgentGuardDenial::missingScope},
        {"wrong operation before missing instruction",
         [&](auto& c) {
             c.operationID = other;
             c.explicitUserInstruction = false;
         },
         false, false, AgentGuardDenial::invalidOperationID},
        {"operation id read in lower case",
         [](auto& c) { c.operationID = QUuid::fromString(requestID.toString().toLower()); }, false, false, std::nullopt},
        {"no explicit instruction", [](auto& c) { c.explicitUserInstruction = false; }, false, false,
         AgentGuardDenial::missingExplicitInstruction},
        {"instruction of newlines", [](auto& c) { c.userInstruction = QStringLiteral("\n\n"); }, false, false,
         AgentGuardDenial::missingInstructionEvidence},
        {"sensitive note write passes", [](auto&) {}, true, false, std::nullopt},
        {"sensitive derived memory", [](auto&) {}, true, true, AgentGuardDenial::sensitiveDerivedMemory},
        {"other checks come before sensitivity", [](auto& c) { c.scope.clear(); }, true, true,
         AgentGuardDenial::missingScope},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentAuthorizationContext context = acceptable();
        context.actor = QStringLiteral(" user ");
        c.change(context);
        const auto result = validateForMutation(context, requestID, c.sensitive, c.derived);
        if (c.denial) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.denial);
        } else {
            ASSERT_TRUE(result) << enumToRaw(result.error()).toStdString();
            EXPECT_EQ(*result, context); // untrimmed
        }
    }
    const auto none = validateForMutation(std::nullopt, requestID, false, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), AgentGuardDenial::untrustedAuthorizationSource);
}

TEST(AgentMutationGuard, ExternalAIRequestAudit)
{
    AgentAuthorizationContext own = acceptable(AgentAuthorizationSource::penrillAI);
    own.operationID = QUuid::createUuid();
    own.explicitUserInstruction = false;
    own.userInstruction.clear();
    const auto audit = makeExternalAIRequestAudit(own, false, Date(42));
    ASSERT_TRUE(audit);
    EXPECT_EQ(audit->authorization, own);
    EXPECT_EQ(audit->operation, QStringLiteral("ai_external_request"));
    EXPECT_FALSE(audit->targetID);
    EXPECT_EQ(audit->conflictPolicy, AgentConflictPolicy::notApplicable);
    EXPECT_EQ(Date(audit->recordedAt), Date(42));

    struct Case {
        const char* name;
        std::function<void(AgentAuthorizationContext&)> change;
        bool sensitive;
        AgentGuardDenial denial;
    };
    const Case cases[] = {
        {"app user action", [](auto& c) { c.authorizationSource = AgentAuthorizationSource::penrillAppUserAction; },
         false, AgentGuardDenial::untrustedAuthorizationSource},
        {"local tool", [](auto& c) { c.authorizationSource = AgentAuthorizationSource::localMCPUserInstruction; }, false,
         AgentGuardDenial::untrustedAuthorizationSource},
        {"blank session", [](auto& c) { c.sessionID = QStringLiteral(" "); }, true, AgentGuardDenial::missingSession},
        {"credential", [](auto&) {}, true, AgentGuardDenial::sensitiveDerivedMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentAuthorizationContext context = own;
        c.change(context);
        const auto refused = makeExternalAIRequestAudit(context, c.sensitive, Date(42));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.denial);
    }
}

TEST(AgentMutationGuard, DenialRawValues)
{
    EXPECT_EQ(enumToRaw(AgentGuardDenial::invalidOperationID), QStringLiteral("invalidOperationID"));
    EXPECT_EQ(enumFromRawValue<AgentGuardDenial>(u"sensitiveDerivedMemory"), AgentGuardDenial::sensitiveDerivedMemory);
    EXPECT_FALSE(enumFromRawValue<AgentGuardDenial>(u"MissingActor"));
}

} // namespace
} // namespace pinwharf::test
