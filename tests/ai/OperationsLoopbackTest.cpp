/*
 * Runs note search and note actions through real HTTP requests to a local test server, so that the
 * request body and the handling of the raw reply are checked together. A test saves the app
 * language, installs the server's answer, runs the operation and then inspects the recorded
 * request. The last test expects the operation to stop before anything reaches the server.
 */
#include "ai/AITestSupport.h"
#include "ai/operations/AIOperations.h"
#include "ai/operations/NoteActionOperation.h"
#include "ai/operations/NoteSearchOperation.h"
#include "platform/AppLanguage.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The whole road: operation → service gate → HTTPS to a loopback chat service → answer checks.
class OperationsLoopback : public testing::Test {
protected:
    AIOperations operations() const
    {
        OpenAICompatibleAIService service;
        service.endpoint = server.url(u"/v1/chat/completions"_qs);
        service.model = u"loopback-model"_qs;
        service.apiKey = u"sk-loopback"_qs;
        return AIOperations::forService(service);
    }
    // index picks the recorded request. Within its messages, the tests read the system prompt at 0
    // and the user message at 1.
    QJsonArray sentMessages(qsizetype index) const
    {
        return server.requests().at(index).json().value(u"messages").toArray();
    }

    IsolatedHome home;
    LoopbackServer server;
};

TEST_F(OperationsLoopback, SearchSendsJSONRequestAndChecksTheAnswer)
{
    // The saved language decides the sentence added to the system prompt, so it must be set before
    // the operation runs.
    AppLanguage::save(u"zh-Hans"_qs);
    const QUuid known = QUuid::fromString(u"0AAAAAAA-0000-4000-8000-000000000000"_qs);
    // The answer is awkward on purpose: a code fence around the JSON, a lower-case id, a score
    // above 1 and an id that was not offered. One result with score 1.0 must remain.
    server.setHandler([&](const RecordedRequest&) {
        return LoopbackServer::chatAnswer(
            u"```json\n{\"results\":[{\"noteID\":\"%1\",\"score\":1.4,\"reason\":\"同一本书\"},"
            "{\"noteID\":\"BBBBBBBB-0000-4000-8000-000000000000\",\"score\":0.9,\"reason\":\"x\"}]}\n```"_qs.arg(uuidString(known).toLower()));
    });
    // The outer value comes from runTask and the inner one from the operation, so both are
    // asserted before the double dereference.
    const auto result = runTask(operations().searchNotes(u" 读书 "_qs, {{known, QString(), u"读书笔记"_qs, {u"阅读"_qs}, Date()}}));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value()) << result->error().message().toStdString();
    EXPECT_EQ(**result, (QList<NoteAISearchResult>{{known, 1.0, u"同一本书"_qs}}));

    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = server.requests()[0].json();
    EXPECT_EQ(body.value(u"max_tokens").toInteger(), 1500);
    EXPECT_EQ(sentMessages(0)[0].toObject().value(u"content").toString(), noteSearchSystemPrompt() + u"\n\n请使用简体中文回答。"_qs);
    EXPECT_TRUE(sentMessages(0)[1].toObject().value(u"content").toString().startsWith(u"<query>读书</query>\n<profiles_json>"_qs));
}

TEST_F(OperationsLoopback, NoteActionSendsPlainTextRequestAndCleansTheReply)
{
    AppLanguage::save(u"en"_qs);
    // The reply mixes Markdown marks: the heading, bold and code signs must go, and list dashes
    // become middle dots.
    server.setHandler([](const RecordedRequest&) {
        return LoopbackServer::chatAnswer(u"\n# Options\n- **A**: fast\n- B: `cheap`\n"_qs);
    });
    const auto result = runTask(operations().performNoteAction(u"Compare options"_qs, u"Laptop"_qs, u"A or B?"_qs));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value()) << result->error().message().toStdString();
    EXPECT_EQ(**result, u"Options\n· A: fast\n· B: cheap"_qs);

    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = server.requests()[0].json();
    // Plain text is wanted here, so the request must not ask for a response format.
    EXPECT_FALSE(body.contains(u"response_format"));
    EXPECT_EQ(body.value(u"max_tokens").toInteger(), 260);
    EXPECT_EQ(sentMessages(0)[0].toObject().value(u"content").toString(), noteActionSystemPrompt() + u"\n\nRespond in English."_qs);
}

TEST_F(OperationsLoopback, CredentialInTheNoteNeverLeaves)
{
    // The code sits in the note's content. The error alone would not show that nothing was sent,
    // hence the check of the server's request list.
    const auto result = runTask(operations().performNoteAction(u"总结"_qs, u"账号"_qs, u"验证码 123456"_qs));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(result->error().is(AIServiceError::sensitiveContentBlocked));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
