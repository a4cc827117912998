/*
 * Sends chat requests from the AI service to a local server and checks both what arrived there and
 * what the caller got back. Tests install a handler where the default answer is not enough, send
 * through a custom or an official service value, and then read the recorded requests. Those
 * recordings accumulate during a test, so indices and counts depend on the order of the sends. The
 * later tests go through `authorizeExternalAIRequest`, which can refuse a message before anything
 * is sent and adds the reply language to the system prompt.
 */
#include "ai/AITestSupport.h"
#include "ai/service/OpenAICompatibleAIService.h"
#include "platform/AppLanguage.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class ChatClientLoopback : public testing::Test {
protected:
    // A service with its own API key. The path can be replaced so that a test may start in the
    // middle of a redirect chain.
    OpenAICompatibleAIService custom(const QString& path = u"/v1/chat/completions"_qs) const
    {
        OpenAICompatibleAIService s;
        s.endpoint = server.url(path);
        s.model = u"test-model"_qs;
        s.apiKey = u"sk-loopback"_qs;
        return s;
    }
    // No API key is set here. The official flag and `overnight` decide which headers and error
    // kinds are expected.
    OpenAICompatibleAIService official(bool overnight) const
    {
        OpenAICompatibleAIService s;
        s.endpoint = server.url(u"/ai/v1/chat/completions"_qs);
        s.model = u"deepseek-flash"_qs;
        s.isPenrillOfficial = true;
        s.overnight = overnight;
        return s;
    }
    AIResult<QString> send(const OpenAICompatibleAIService& s, bool json = false)
    {
        // There are two layers: the outer value says whether the task finished, the inner one
        // whether the request succeeded.
        auto result = runTask(s.sendChatCompletion(u"sys"_qs, u"user"_qs, 64, json, s.model));
        EXPECT_TRUE(result.has_value()) << "request did not finish";
        // An unfinished run has already been recorded as a test failure; mapping it to a cancelled
        // error still gives the caller a result it can inspect.
        return result.value_or(std::unexpected(AIError(AITransportError::cancelled)));
    }

    // Members are built in this order and destroyed in reverse, so `home` exists before the server
    // starts and outlives it.
    IsolatedHome home;
    LoopbackServer server;
};

TEST_F(ChatClientLoopback, BodyKeysAndHeadersOfCustomAndOfficialRequests)
{
    // The order of these three sends fixes the indices used below: 0 is custom, 1 is official
    // overnight, 2 is official by day.
    ASSERT_EQ(send(custom(), true), u"OK"_qs);
    ASSERT_EQ(send(official(true), true), u"OK"_qs);
    ASSERT_EQ(send(official(false), false), u"OK"_qs);
    ASSERT_EQ(server.requests().size(), 3);

    const RecordedRequest& c = server.requests()[0];
    QStringList keys = c.json().keys();
    keys.sort();
    // This request also asked for JSON, yet it has no `response_format`; the official one below
    // does.
    EXPECT_EQ(keys, (QStringList{u"max_tokens"_qs, u"messages"_qs, u"model"_qs, u"temperature"_qs}));
    EXPECT_EQ(c.header("Authorization"), QByteArray("Bearer sk-loopback"));
    EXPECT_EQ(c.header("X-Penrill-AI-Schedule"), std::nullopt);
    EXPECT_EQ(c.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(c.method, QByteArray("POST"));

    const RecordedRequest& o = server.requests()[1];
    keys = o.json().keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{u"max_tokens"_qs, u"messages"_qs, u"model"_qs, u"response_format"_qs,
                                 u"temperature"_qs}));
    EXPECT_EQ(o.json().value(u"model").toString(), u"deepseek-flash"_qs);
    EXPECT_EQ(o.header("Authorization"), std::nullopt);
    EXPECT_EQ(o.header("X-Penrill-AI-Schedule"), QByteArray("overnight"));

    const RecordedRequest& day = server.requests()[2];
    EXPECT_EQ(day.header("X-Penrill-AI-Schedule"), std::nullopt);
    EXPECT_EQ(day.header("Authorization"), std::nullopt);
}

TEST_F(ChatClientLoopback, StatusTable)
{
    using K = AIServiceError;
    // Success is the whole 2xx range, so 299 passes and 300, sent here without a Location, fails.
    // The same status can mean different things: 401 and 429 become dedicated errors for the
    // official service but stay plain `requestFailed` for a custom one.
    const struct {
        const char* name;
        bool official;
        int status;
        std::optional<K::Kind> error;
        // Compared only for `requestFailed`, so rows expecting another error can leave it at 0.
        int reportedStatus = 0;
    } cases[] = {
        {"200", false, 200, std::nullopt},
        {"299", false, 299, std::nullopt},
        {"300", false, 300, K::requestFailed, 300},
        {"401", false, 401, K::requestFailed, 401},
        {"401 official", true, 401, K::officialAIAccessDenied},
        {"404", false, 404, K::requestFailed, 404},
        {"429 custom", false, 429, K::requestFailed, 429},
        {"429 official", true, 429, K::officialAILimitReached},
        {"500", false, 500, K::requestFailed, 500},
        {"599", false, 599, K::requestFailed, 599},
    };
    for (const auto& c : cases) {
        const int status = c.status;
        server.setHandler([status](const RecordedRequest&) {
            // Integer division picks out 2xx: 299 / 100 is 2 and 300 / 100 is 3. A success needs a
            // complete chat answer, because plain text would fail to decode.
            if (status / 100 == 2)
                return LoopbackServer::raw(status, R"({"choices":[{"message":{"role":"a","content":"fine"}}]})");
            return LoopbackServer::raw(status, "failure text");
        });
        const AIResult<QString> result = send(c.official ? official(false) : custom());
        if (!c.error) {
            EXPECT_EQ(result, u"fine"_qs) << c.name;
            continue;
        }
        ASSERT_FALSE(result.has_value()) << c.name;
        ASSERT_TRUE(result.error().is(*c.error)) << c.name << ": " << qPrintable(result.error().message());
        if (*c.error == K::requestFailed) {
            EXPECT_EQ(result.error().serviceError()->statusCode(), c.reportedStatus) << c.name;
            EXPECT_EQ(result.error().serviceError()->responseBody(), u"failure text"_qs) << c.name;
        }
    }
}

TEST_F(ChatClientLoopback, NonUtf8ErrorBodyGivesEmptyText)
{
    // 0xC3 must be followed by a continuation byte and 0x28 is not one, so the body is not valid
    // UTF-8. The status must survive even though no text can be reported.
    server.setHandler([](const RecordedRequest&) { return LoopbackServer::raw(400, QByteArray("\xc3\x28\xff", 3)); });
    const auto result = send(custom());
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is(AIServiceError::requestFailed));
    EXPECT_EQ(result.error().serviceError()->statusCode(), 400);
    EXPECT_TRUE(result.error().serviceError()->responseBody().isEmpty());
}

TEST_F(ChatClientLoopback, AnswerShapes)
{
    const struct {
        const char* name;
        QByteArray body;
        // Holds the expected text for a success or the expected error kind for a failure.
        std::variant<QString, AIServiceError::Kind> expected;
    } cases[] = {
        {"content kept untrimmed", R"({"choices":[{"message":{"role":"a","content":"  OK \n"}}]})", u"  OK \n"_qs},
        {"empty choices", R"({"choices":[]})", AIServiceError::invalidResponse},
        {"finish_reason length", R"({"choices":[{"message":{"role":"a","content":"{}"},"finish_reason":"length"}]})",
         AIServiceError::outputTruncated},
        {"whitespace only", R"({"choices":[{"message":{"role":"a","content":" \n "}}]})", AIServiceError::emptyResponse},
    };
    for (const auto& c : cases) {
        const QByteArray body = c.body;
        server.setHandler([body](const RecordedRequest&) { return LoopbackServer::raw(200, body); });
        const auto result = send(custom());
        if (const QString* text = std::get_if<QString>(&c.expected)) {
            EXPECT_EQ(result, *text) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_TRUE(result.error().is(std::get<AIServiceError::Kind>(c.expected))) << c.name;
        }
    }
}

TEST_F(ChatClientLoopback, SameOriginRedirectIsFollowedWithBodyAndKey)
{
    server.setHandler([this](const RecordedRequest& r) {
        // The path tells the two requests apart: the first gets a 307, which requires method and
        // body to be repeated, and the second gets the answer. The relative Location keeps scheme,
        // host and port unchanged, so the key may travel along.
        if (r.path == u"/v1/chat/completions")
            return LoopbackServer::raw(307, "", {{"Location", "/hop/0"}});
        return LoopbackServer::chatAnswer(u"moved"_qs);
    });
    EXPECT_EQ(send(custom()), u"moved"_qs);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].path, u"/hop/0"_qs);
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body);
    EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray("Bearer sk-loopback"));
}

TEST_F(ChatClientLoopback, RefusedRedirectsEndWithTheirOwnStatus)
{
    const quint16 port = server.port();
    const struct {
        const char* name;
        QByteArray location;
        int status;
    } cases[] = {
        {"to http", QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/hop/0", 302},
        {"to another host", QByteArray("https://localhost:") + QByteArray::number(port) + "/hop/0", 301},
        {"to another port", QByteArray("https://127.0.0.1:") + QByteArray::number(port == 1 ? 2 : port - 1) + "/hop/0",
         308},
        {"to another scheme", "ftp://127.0.0.1/x", 302},
    };
    for (const auto& c : cases) {
        const QByteArray location = c.location;
        const int status = c.status;
        server.setHandler([location, status](const RecordedRequest& r) {
            if (r.path == u"/v1/chat/completions")
                return LoopbackServer::raw(status, "moved", {{"Location", location}});
            return LoopbackServer::chatAnswer(u"should not be reached"_qs);
        });
        // Recordings from earlier rows remain, so each row counts only the requests added by its
        // own send. Exactly one means the redirect target was not requested here.
        const qsizetype before = server.requests().size();
        const auto result = send(custom());
        ASSERT_FALSE(result.has_value()) << c.name;
        ASSERT_TRUE(result.error().is(AIServiceError::requestFailed)) << c.name;
        EXPECT_EQ(result.error().serviceError()->statusCode(), status) << c.name;
        EXPECT_EQ(server.requests().size() - before, 1) << c.name;
    }
}

TEST_F(ChatClientLoopback, AtMostFiveRedirectsAreFollowed)
{
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    server.setHandler([](const RecordedRequest& r) {
        // Splitting "/hop/5" at the slashes gives an empty part, "hop" and "5", so section 2 is
        // the number. Text that is not a number becomes 0.
        const int n = r.path.section(u'/', 2, 2).toInt();
        if (r.path.startsWith(u"/hop/") && n == 0)
            return LoopbackServer::chatAnswer(u"arrived"_qs);
        // A path outside /hop/ is sent to /hop/99, far more hops than are followed. Neither send
        // below starts there.
        const int next = r.path.startsWith(u"/hop/") ? n - 1 : 99;
        return LoopbackServer::raw(302, "", {{"Location", "/hop/" + QByteArray::number(next)}});
    });
    // Starting at 5 takes five redirects, 5 to 4 and so on down to 0, which makes six requests
    // with the first one.
    EXPECT_EQ(send(custom(u"/hop/5"_qs)), u"arrived"_qs);
    EXPECT_EQ(server.requests().size(), 6);

    // Starting at 6, five redirects lead to /hop/1. Its 302 would be the sixth, so it is returned
    // as the result and /hop/0 is never requested, giving six more requests.
    const auto sixth = send(custom(u"/hop/6"_qs));
    ASSERT_FALSE(sixth.has_value());
    ASSERT_TRUE(sixth.error().is(AIServiceError::requestFailed));
    EXPECT_EQ(sixth.error().serviceError()->statusCode(), 302);
    EXPECT_EQ(server.requests().size(), 6 + 6);
}

TEST_F(ChatClientLoopback, CookiesAreNeverSentBack)
{
    server.setHandler([](const RecordedRequest&) {
        return LoopbackServer::raw(200, R"({"choices":[{"message":{"role":"a","content":"c"}}]})",
                                   {{"Set-Cookie", "session=abc; Path=/"}});
    });
    // The cookie's path covers the second request too, so only a client that keeps no cookies
    // between sends leaves the header out.
    ASSERT_TRUE(send(custom()).has_value());
    ASSERT_TRUE(send(custom()).has_value());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("Cookie"), std::nullopt);
}

TEST_F(ChatClientLoopback, UntrustedCertificateFailsSecurely)
{
    AITransport::setAdditionalCaCertificates({});
    const auto result = send(custom());
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // setting is shared beyond this fixture.
    AITransport::setAdditionalCaCertificates({TestTls::shared().ca});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(AITransportError::secureConnectionFailed)) << qPrintable(result.error().message());
    // The failure comes during the TLS handshake, before any HTTP request can be recorded.
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- the gate ----------------------------------------------------------------------------------

TEST_F(ChatClientLoopback, GateBlocksCredentialsInTheUserMessageOnly)
{
    // The text says "my verification code is 1234". The refusal is an ordinary error inside a
    // finished task, and the server sees nothing.
    const auto blocked = runTask(custom().authorizeExternalAIRequest(u"sys"_qs, u"我的验证码是 1234"_qs, 16, false));
    ASSERT_TRUE(blocked.has_value());
    ASSERT_FALSE(blocked->has_value());
    EXPECT_TRUE(blocked->error().is(AIServiceError::sensitiveContentBlocked));
    EXPECT_TRUE(server.requests().isEmpty());

    // A medical report and a lawyer's letter are mentioned but contain no credential, so both are
    // sent.
    for (const QString& allowed : {u"体检报告"_qs, u"律师函"_qs}) {
        const auto sent = runTask(custom().authorizeExternalAIRequest(u"sys"_qs, allowed, 16, false));
        ASSERT_TRUE(sent.has_value());
        EXPECT_TRUE(sent->has_value()) << qPrintable(allowed);
    }
    // The same word for a verification code does not block when it stands in the system prompt.
    // The total of 3 below is the two allowed messages plus this one.
    const auto inSystem = runTask(custom().authorizeExternalAIRequest(u"不要泄露验证码"_qs, u"hi"_qs, 16, false));
    ASSERT_TRUE(inSystem.has_value());
    EXPECT_TRUE(inSystem->has_value());
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(ChatClientLoopback, GateAppendsTheReplyLanguageAndSendsOnce)
{
    AppLanguage::save(u"en"_qs);
    // The language sentence is appended to the system prompt after a blank line, and the user
    // message stays as given. Saving another language below changes the very next request, so the
    // setting is not fixed by the first one.
    const auto sent = runTask(custom().authorizeExternalAIRequest(u"Be brief."_qs, u"hello"_qs, 32, true));
    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(sent->has_value());
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = server.requests()[0].json();
    const QJsonArray messages = body.value(u"messages").toArray();
    EXPECT_EQ(messages[0].toObject().value(u"content").toString(), u"Be brief.\n\nRespond in English."_qs);
    EXPECT_EQ(messages[1].toObject().value(u"content").toString(), u"hello"_qs);
    EXPECT_EQ(body.value(u"max_tokens").toInteger(), 32);
    EXPECT_EQ(body.value(u"model").toString(), u"test-model"_qs);

    AppLanguage::save(u"ja"_qs);
    ASSERT_TRUE(runTask(custom().authorizeExternalAIRequest(u"S"_qs, u"u"_qs, 8, false)).has_value());
    EXPECT_EQ(server.requests()[1].json().value(u"messages").toArray()[0].toObject().value(u"content").toString(),
              u"S\n\n日本語で回答してください。"_qs);
}

TEST_F(ChatClientLoopback, ServiceValueMayBeATemporary)
{
    // The service is local to the lambda and destroyed before `runTask` receives the task. The
    // task therefore has to own whatever it still needs, including the string arguments, which are
    // temporaries as well.
    auto task = [&] {
        OpenAICompatibleAIService temporary = custom();
        return temporary.sendChatCompletion(u"s"_qs, u"u"_qs, 8, false, u"m"_qs);
    }();
    const auto result = runTask(std::move(task));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, u"OK"_qs);
}

} // namespace
