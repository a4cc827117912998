/*
 * Checks how the agent access service talks HTTP, by running real calls against the loopback fake
 * server. Each test sets up an answer, makes a call, then looks at the result and at the requests
 * the server recorded. Timeouts run on the rig's manual clock, so a minute passes without real
 * waiting.
 */
#include "agent/AgentTestSupport.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

using Canned = FakeAgentService::Canned;

// The keychain is declared before the rig because the rig keeps a pointer to it and must be
// destroyed first.
class AgentTransportTest : public ::testing::Test {
protected:
    InMemoryKeychain keychain;
    AgentServiceRig rig{keychain};

    // Two layers come back from the call: an empty optional means it did not end in time, and the
    // inner result is the service's own answer. The first is reported here and turned into a
    // transport failure, so callers handle one layer.
    AgentResult<AgentAccessStatus> readVault()
    {
        auto result = finishTask(rig.service->readVault(QStringLiteral("owner-token")));
        if (!result)
            ADD_FAILURE() << "the call did not end";
        return result.value_or(std::unexpected(AgentAccessFailure(AgentAccessFailure::Other::transport)));
    }
};

} // namespace

TEST_F(AgentTransportTest, StatusMappingAndRefusedRedirects)
{
    // A body that would decode is sent with each status, so a failure can only come from the
    // status or its headers. That is why 201 and 204 are in the table: only 200 is a success.
    const QByteArray validStatus = R"({"grants":[]})";
    const QString unavailable = QStringLiteral("无法连接文珞授权服务，请稍后重试。");
    struct Case {
        int status;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString message; // empty: success
    };
    // Points back at the fake itself, so a followed redirect would show up as a second recorded
    // request.
    const QByteArray target = rig.server->origin().toString().toUtf8() + "/agent-access/v1/vault";
    const Case cases[] = {
        {200, {}, QString()},
        {201, {}, unavailable},
        {204, {}, unavailable},
        {301, {{"Location", target}}, unavailable},
        {307, {{"Location", target}}, unavailable},
        {409, {}, QStringLiteral("已达到授权数量上限，请先撤销一个连接。")},
        {413, {}, QStringLiteral("笔记库超出服务器可同步的大小。")},
        {500, {}, unavailable},
    };
    for (const Case& c : cases) {
        rig.server->clearRequests();
        rig.server->answerWith(Canned{Canned::Kind::status, c.status, validStatus, c.headers});
        const auto result = readVault();
        EXPECT_EQ(rig.server->requests().size(), 1u) << c.status << ": a redirect is never followed";
        if (c.message.isEmpty())
            EXPECT_TRUE(result) << c.status;
        else
            EXPECT_EQ(result ? QString() : result.error().userMessage(), c.message) << c.status;
    }
}

TEST_F(AgentTransportTest, SendsExactlyTheProtocolHeaders)
{
    // This asserts only that the call ended; the checks below concern what was sent.
    ASSERT_TRUE(finishTask(rig.service->send(QStringLiteral("authorizations"), "POST", QStringLiteral("owner-token"),
                                             QByteArray("{\"name\":\"x\",\"permission\":\"reminder\"}"))));
    ASSERT_EQ(rig.server->requests().size(), 1u);
    const auto& post = rig.server->requests().front();
    EXPECT_EQ(post.path, QStringLiteral("/agent-access/v1/authorizations"));
    EXPECT_EQ(post.header("Authorization"), QByteArray("Bearer owner-token"));
    EXPECT_EQ(post.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(post.header("Content-Type"), QByteArray("application/json"));
    EXPECT_FALSE(post.header("Cookie"));
    EXPECT_EQ(post.body, QByteArray("{\"name\":\"x\",\"permission\":\"reminder\"}"));

    rig.server->clearRequests();
    readVault();
    ASSERT_EQ(rig.server->requests().size(), 1u);
    EXPECT_EQ(rig.server->requests().front().method, QByteArray("GET"));
    EXPECT_FALSE(rig.server->requests().front().header("Content-Type")) << "no body, no content type";
}

TEST_F(AgentTransportTest, MalformedOversizeAndSilentAnswersFail)
{
    rig.server->answerWith(Canned{Canned::Kind::status, 200, QByteArray("{\"grants\":"), {}});
    auto malformed = readVault();
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().other(), AgentAccessFailure::Other::decoding);
    EXPECT_EQ(malformed.error().userMessage(), QStringLiteral("无法连接文珞授权服务，请稍后重试。"));

    rig.server->answerWith(Canned{Canned::Kind::huge, 200, {}, {}});
    auto huge = readVault();
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().is(AgentAccessError::serviceUnavailable));

    // readVault() would block until its own limit, but the clock has to move while the call is
    // pending, so the call is started by hand.
    rig.server->answerWith(Canned{Canned::Kind::silence, 200, {}, {}});
    auto done = std::make_shared<std::optional<AgentResult<AgentAccessStatus>>>();
    auto runner = [](AgentAccessService* service, auto out) -> QCoro::Task<> {
        *out = co_await service->readVault(QStringLiteral("owner-token"));
    };
    runner(rig.service.get(), done);
    // Wait until the server holds the request before moving the clock, so the seconds are added to
    // a call already under way.
    ASSERT_TRUE(waitUntil([&] { return rig.server->heldCount() == 1; }));
    // 59 s leaves the call pending and one more makes 60 s, which ends it. The 200 below is real
    // milliseconds.
    rig.clock.advance(59.0);
    EXPECT_FALSE(waitUntil([&] { return done->has_value(); }, 200)) << "still waiting before 60 s";
    rig.clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return done->has_value(); }));
    // The first star opens the shared pointer, the second the optional, leaving the service's
    // result.
    ASSERT_FALSE(**done);
    EXPECT_EQ((**done).error().other(), AgentAccessFailure::Other::timedOut);
}

TEST(AgentTransportOrigin, WithoutAnOriginNothingIsSent)
{
    InMemoryKeychain keychain;
    // The fake server still listens here, so its empty request list at the end shows that nothing
    // was sent.
    AgentServiceRig rig{keychain, /*withOrigin=*/false};
    const auto result = finishTask(rig.service->readVault(QStringLiteral("owner-token")));
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().is(AgentAccessError::serviceUnavailable));
    const auto token = finishTask(rig.service->issueToken(QStringLiteral("A"), AgentPermission::read));
    ASSERT_TRUE(token);
    EXPECT_FALSE(*token);
    EXPECT_EQ(rig.service->errorMessage(), QStringLiteral("无法连接文珞授权服务，请稍后重试。"));
    EXPECT_TRUE(rig.server->requests().empty());
}
