/*
 * Checks the two halves of a chat exchange separately, with no server between them:
 * `makeHttpRequest` turns a service value and prompts into headers and a JSON body, and
 * `handleChatResponse` turns a status and body into text or an error. The request tests vary the
 * endpoint host, the official flag and the JSON flag, because these decide which optional keys and
 * headers appear. The response tests feed in hand-written bodies, including malformed ones.
 */
#include "ai/service/OpenAICompatibleAIService.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

OpenAICompatibleAIService service(const char* endpoint, bool official = false, bool overnight = false)
{
    OpenAICompatibleAIService s;
    s.endpoint = QUrl(QString::fromLatin1(endpoint));
    s.model = QStringLiteral("m");
    // An official service gets no key, matching the expectation that its requests carry no
    // Authorization header.
    s.apiKey = official ? QString() : QStringLiteral("sk-test");
    s.isPenrillOfficial = official;
    s.overnight = overnight;
    return s;
}

QStringList keysOf(const QByteArray& body)
{
    // Sorted so that comparisons depend on which keys exist and not on their order. A body that is
    // not a JSON object yields an empty list and fails the comparison.
    QStringList keys = QJsonDocument::fromJson(body).object().keys();
    keys.sort();
    return keys;
}

TEST(ChatRequest, KeySetsByServiceAndJsonFlag)
{
    const QStringList base = {u"max_tokens"_qs, u"messages"_qs, u"model"_qs, u"temperature"_qs};
    const QStringList withThinking = {u"max_tokens"_qs, u"messages"_qs, u"model"_qs, u"temperature"_qs, u"thinking"_qs};
    const QStringList withFormat = {u"max_tokens"_qs, u"messages"_qs, u"model"_qs, u"response_format"_qs,
                                    u"temperature"_qs};
    const QStringList withBoth = {u"max_tokens"_qs,      u"messages"_qs,    u"model"_qs,
                                  u"response_format"_qs, u"temperature"_qs, u"thinking"_qs};
    // `thinking` depends on the host alone: api.deepseek.com and a mixed-case subdomain get it,
    // the bare domain does not. `response_format` needs the JSON flag and either such a host or
    // the official service; a custom endpoint gets the base keys even when JSON is requested.
    const struct {
        const char* name;
        OpenAICompatibleAIService service;
        bool json;
        QStringList keys;
    } cases[] = {
        {"custom, text", service("https://api.example.com/v1/chat/completions"), false, base},
        {"custom, json", service("https://api.example.com/v1/chat/completions"), true, base},
        {"deepseek, text", service("https://api.deepseek.com/chat/completions"), false, withThinking},
        {"deepseek subdomain, json", service("https://x.API.deepseek.com/chat/completions"), true, withBoth},
        {"bare deepseek domain, json", service("https://deepseek.com/chat/completions"), true, base},
        {"official, text", service("https://ai.example.org/ai/v1/chat/completions", true), false, base},
        {"official, json", service("https://ai.example.org/ai/v1/chat/completions", true), true, withFormat},
    };
    for (const auto& c : cases) {
        const AIHttpRequest request = c.service.makeHttpRequest(u"sys"_qs, u"user"_qs, 300, c.json, u"m"_qs);
        EXPECT_EQ(keysOf(request.body), c.keys) << c.name;
    }
}

TEST(ChatRequest, BodyValues)
{
    // The helper sets the service's own model to "m", so finding "deepseek-chat" in the body shows
    // that the argument is what gets sent.
    const AIHttpRequest request = service("https://api.deepseek.com/chat/completions")
                                      .makeHttpRequest(u"系统"_qs, u"用户"_qs, 512, true, u"deepseek-chat"_qs);
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(u"model").toString(), u"deepseek-chat"_qs);
    EXPECT_DOUBLE_EQ(body.value(u"temperature").toDouble(), 0.1);
    EXPECT_EQ(body.value(u"max_tokens").toInteger(), 512);
    // The key is sent to switch thinking off, so leaving it out would not be the same request.
    EXPECT_EQ(body.value(u"thinking").toObject(), (QJsonObject{{u"type"_qs, u"disabled"_qs}}));
    EXPECT_EQ(body.value(u"response_format").toObject(), (QJsonObject{{u"type"_qs, u"json_object"_qs}}));
    // Order matters here: the system prompt comes first and the user message second.
    const QJsonArray messages = body.value(u"messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{u"role"_qs, u"system"_qs}, {u"content"_qs, u"系统"_qs}}));
    EXPECT_EQ(messages[1].toObject(), (QJsonObject{{u"role"_qs, u"user"_qs}, {u"content"_qs, u"用户"_qs}}));
}

TEST(ChatRequest, AuthorizationVersusScheduleHeader)
{
    // Returns nullopt for a missing header, which keeps "not sent" distinct from "sent with an
    // empty value".
    const auto header = [](const AIHttpRequest& r, const char* name) -> std::optional<QByteArray> {
        for (const auto& [k, v] : r.headers)
            if (k == name)
                return v;
        return std::nullopt;
    };
    // The custom row sets `overnight` and still expects no schedule header, since only the
    // official service uses it. An official request carries no Authorization, by day or overnight.
    const struct {
        const char* name;
        OpenAICompatibleAIService service;
        std::optional<QByteArray> authorization;
        std::optional<QByteArray> schedule;
    } cases[] = {
        {"custom", service("https://a.example/chat/completions", false, true), QByteArray("Bearer sk-test"), std::nullopt},
        {"official by day", service("https://o.example/ai/v1/chat/completions", true, false), std::nullopt, std::nullopt},
        {"official overnight", service("https://o.example/ai/v1/chat/completions", true, true), std::nullopt,
         QByteArray("overnight")},
    };
    for (const auto& c : cases) {
        const AIHttpRequest r = c.service.makeHttpRequest(u"s"_qs, u"u"_qs, 1, false, u"m"_qs);
        EXPECT_EQ(header(r, "Authorization"), c.authorization) << c.name;
        EXPECT_EQ(header(r, "X-Penrill-AI-Schedule"), c.schedule) << c.name;
        EXPECT_EQ(header(r, "Content-Type"), QByteArray("application/json")) << c.name;
    }
}

// ---- handling the answer -----------------------------------------------------------------------

QByteArray answer(const char* content, const char* finishReason = nullptr)
{
    // Both arguments are raw JSON, so a string must bring its own quotes: R"("ok")" becomes "ok"
    // in the body. Without a finish reason the member is still present, as null.
    return QByteArray(R"({"choices":[{"message":{"role":"assistant","content":)") + content
        + R"(},"finish_reason":)" + (finishReason ? finishReason : "null") + "}]}";
}

TEST(ChatResponse, HandlingTable)
{
    using K = AIServiceError;
    // Only the first choice counts: a complete second one does not rescue a first that ended with
    // "length". That value is matched exactly, so "Length" passes. For the official service 401
    // and 403 both mean access denied and 429 means the limit is reached, while its 500 is
    // reported like any other failure.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        bool official;
        // Failures are compared as whole errors, so the status and the response text must match as
        // well as the kind. A body that is not UTF-8 is expected as empty text.
        std::variant<QString, AIError> expected;
    } cases[] = {
        {"200", 200, answer(R"("  hi \n")"), false, u"  hi \n"_qs},
        {"299 is success", 299, answer(R"("ok")"), false, u"ok"_qs},
        {"300 is failure", 300, "nope", false, AIError(K::makeRequestFailed(300, u"nope"_qs))},
        {"401 custom", 401, "bad key", false, AIError(K::makeRequestFailed(401, u"bad key"_qs))},
        {"401 official", 401, "", true, AIError(K::officialAIAccessDenied)},
        {"403 official", 403, "", true, AIError(K::officialAIAccessDenied)},
        {"404", 404, "", false, AIError(K::makeRequestFailed(404, QString()))},
        {"429 custom", 429, "slow", false, AIError(K::makeRequestFailed(429, u"slow"_qs))},
        {"429 official", 429, "slow", true, AIError(K::officialAILimitReached)},
        {"500", 500, "x", true, AIError(K::makeRequestFailed(500, u"x"_qs))},
        {"599", 599, "x", false, AIError(K::makeRequestFailed(599, u"x"_qs))},
        {"non-UTF-8 failure body", 502, QByteArray("\xff\xfe bad", 6), false, AIError(K::makeRequestFailed(502, QString()))},
        {"empty choices", 200, R"({"choices":[]})", false, AIError(K::invalidResponse)},
        {"length even with complete JSON", 200, answer(R"("{\"a\":1}")", R"("length")"), false,
         AIError(K::outputTruncated)},
        {"Length is not length", 200, answer(R"("ok")", R"("Length")"), false, u"ok"_qs},
        {"whitespace-only content", 200, answer(R"(" \n\t ")"), false, AIError(K::emptyResponse)},
        {"later choice does not help", 200,
         R"({"choices":[{"message":{"role":"a","content":"x"},"finish_reason":"length"},)"
         R"({"message":{"role":"a","content":"y"},"finish_reason":"stop"}]})",
         false, AIError(K::outputTruncated)},
        {"extra fields ignored", 200,
         R"({"id":"1","usage":{"t":3},"choices":[{"message":{"role":"a","content":"z","refusal":null,"x":[1]}}]})", false,
         u"z"_qs},
    };
    for (const auto& c : cases) {
        const AIResult<QString> result = OpenAICompatibleAIService::handleChatResponse({c.status, c.body}, c.official);
        if (const QString* text = std::get_if<QString>(&c.expected)) {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << qPrintable(result.error().message());
            EXPECT_EQ(*result, *text) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), std::get<AIError>(c.expected)) << c.name;
        }
    }
}

TEST(ChatResponse, MalformedAnswersAreDecodingFailures)
{
    // Each body is not JSON, lacks a required member or has one of the wrong type. `role` is
    // required even though only the content is returned, and `finish_reason` may be null or absent
    // but not a number. An empty `choices` array is not among these: it decodes, and gives
    // `invalidResponse` in the table above.
    const QByteArray bodies[] = {
        "{}",
        "not json",
        R"({"choices":{}})",
        R"({"choices":[{}]})",
        R"({"choices":[{"message":{"content":"x"}}]})",
        R"({"choices":[{"message":{"role":"a"}}]})",
        R"({"choices":[{"message":{"role":"a","content":null}}]})",
        R"({"choices":[{"message":{"role":"a","content":7}}]})",
        R"({"choices":[{"message":{"role":"a","content":"x"},"finish_reason":3}]})",
    };
    for (const QByteArray& body : bodies) {
        // The status is 200 throughout, so the error can only come from reading the body.
        const auto result = OpenAICompatibleAIService::handleChatResponse({200, body}, false);
        ASSERT_FALSE(result.has_value()) << body.constData();
        EXPECT_TRUE(result.error().is(AITransportError::undecodableResponse)) << body.constData();
    }
}

} // namespace
