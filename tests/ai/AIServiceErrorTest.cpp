/*
 * Pins the exact user-visible texts of AIServiceError and what it writes to the Qt log while
 * producing them. Whole strings are compared, so a change of wording has to be made here too. The
 * log check swaps the process-wide Qt message handler, so it counts lines logged from anywhere in
 * the process while it runs.
 */
#include "ai/service/AIServiceError.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

TEST(AIServiceError, RequestFailedMessageByStatus)
{
    // 499/500 and 599/600 mark the edges: 500 to 599 inclusive gets the unavailable text, and the
    // neighbours fall back to the general one.
    const struct {
        int status;
        QString message;
    } cases[] = {
        {401, u"API Key 无效或已过期，请在设置中检查。"_qs}, {403, u"API Key 无效或已过期，请在设置中检查。"_qs},
        {429, u"请求太频繁，请稍后再试。"_qs},                 {500, u"AI 服务暂时不可用，请稍后再试。"_qs},
        {599, u"AI 服务暂时不可用，请稍后再试。"_qs},          {404, u"AI 请求失败，请检查网络和配置。"_qs},
        {302, u"AI 请求失败，请检查网络和配置。"_qs},          {600, u"AI 请求失败，请检查网络和配置。"_qs},
        {499, u"AI 请求失败，请检查网络和配置。"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AIServiceError::makeRequestFailed(c.status, u"body"_qs).message(), c.message) << c.status;
}

TEST(AIServiceError, IncompleteProfilesFillsReceivedThenExpected)
{
    // Arguments are expected, then received, but the text shows received first: (12, 9) reads
    // 9/12.
    EXPECT_EQ(AIServiceError::makeIncompleteRelationshipProfiles(12, 9).message(),
              u"AI 只返回了 9/12 条随手记摘要，当前批次将在稍后重试。"_qs);
    // Large counts must appear as plain digits, without a grouping separator.
    EXPECT_EQ(AIServiceError::makeIncompleteRelationshipProfiles(12000, 9999).message(),
              u"AI 只返回了 9999/12000 条随手记摘要，当前批次将在稍后重试。"_qs);
}

TEST(AIServiceError, NewCasesHaveTheirOwnTexts)
{
    const QString apiKeyText = AIServiceError::makeRequestFailed(401, {}).message();
    EXPECT_NE(AIServiceError(AIServiceError::officialAIAccessDenied).message(), apiKeyText);
    EXPECT_FALSE(AIServiceError(AIServiceError::invalidAPIKey).message().isEmpty());
    EXPECT_EQ(AIServiceError::makeKeychainFailure(-25300).message(), u"无法访问系统钥匙串，请检查设备安全设置后重试。"_qs);
}

TEST(AIServiceError, LogsNeverCarryTheBody)
{
    // Static because only a lambda without captures converts to QtMessageHandler; cleared because
    // it outlives a repeated run.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged.append(text); });
    (void)AIServiceError::makeRequestFailed(500, u"secret-echo sk-123"_qs).message();
    (void)AIServiceError::makeRequestFailed(500, u"secret-echo sk-123"_qs).message();
    // Restored before the assertions, since a failing ASSERT_EQ returns at once and would leave
    // the capturing handler installed.
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 2); // once per message asked for
    for (const QString& line : logged) {
        EXPECT_FALSE(line.contains(u"sk-123")) << qPrintable(line);
        EXPECT_TRUE(line.contains(u"500")) << qPrintable(line);
    }
}

} // namespace
