/*
 * Checks the rules for service addresses and for the hours that count as overnight. An address
 * typed by the user is turned into the full chat completions URL or refused, two URLs are compared
 * as services, and one provider is recognised by its host. The overnight check must give the same
 * result in whatever zone the machine runs.
 */
#include "ai/service/AIEndpoint.h"
#include "ai/service/OpenAICompatibleAIService.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

TEST(AIEndpoint, NormalizedEndpoint)
{
    // Blanks around the address are trimmed, and a path that is already complete is not extended
    // twice. Plain http, a user name or password, a missing scheme and a missing host are each
    // refused.
    const struct {
        QString address;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("https://api.example.com/v1"), QStringLiteral("https://api.example.com/v1/chat/completions")},
        {QStringLiteral("https://api.example.com/v1/"), QStringLiteral("https://api.example.com/v1/chat/completions")},
        {QStringLiteral("https://api.example.com"), QStringLiteral("https://api.example.com/chat/completions")},
        {QStringLiteral("  https://api.example.com/v1/chat/completions \n"),
         QStringLiteral("https://api.example.com/v1/chat/completions")},
        {QStringLiteral("https://api.example.com:8443/x"), QStringLiteral("https://api.example.com:8443/x/chat/completions")},
        {QStringLiteral("http://api.example.com/v1"), std::nullopt},
        {QStringLiteral("https://user:pw@api.example.com/v1"), std::nullopt},
        {QStringLiteral("https://user@api.example.com/v1"), std::nullopt},
        {QStringLiteral("api.example.com/v1"), std::nullopt},
        {QStringLiteral("https:///v1"), std::nullopt},
        {QStringLiteral("https://exa mple.com"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = normalizedAIEndpoint(c.address);
        // Stops the test when only one side has a value, so the expected text can be dereferenced
        // below.
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << qPrintable(c.address);
        if (url) {
            EXPECT_EQ(url->toString(), *c.expected) << qPrintable(c.address);
        }
    }
}

TEST(AIEndpoint, ValidURL)
{
    // The scheme may be in capitals. A password alone, without a user name, is enough to refuse
    // the URL.
    EXPECT_TRUE(isValidAIEndpointURL(QUrl(QStringLiteral("HTTPS://host/x"))));
    EXPECT_FALSE(isValidAIEndpointURL(QUrl(QStringLiteral("https://:pw@host/x"))));
    EXPECT_FALSE(isValidAIEndpointURL(QUrl(QStringLiteral("ftp://host/x"))));
    EXPECT_FALSE(isValidAIEndpointURL(QUrl()));
}

TEST(AIEndpoint, SameService)
{
    // Scheme, host and port decide, and the path does not. A port left out counts as 443, or as 80
    // for http. Without a scheme it is 443 too, yet such a URL still differs from the https one.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://h.example/a", "https://H.EXAMPLE/b", true},
        {"https://h.example/a", "https://h.example:443/b", true},
        {"https://h.example", "https://h.example:8443", false},
        {"https://h.example", "https://other.example", false},
        {"http://h.example", "http://h.example:80/x", true},
        {"http://h.example", "https://h.example", false},
        {"//h.example", "//h.example:443", true},
        {"//h.example", "https://h.example", false},
        {"/local/path", "/other", true},
        {"/local/path", "https://h.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSameAIService(QUrl(QString::fromLatin1(c.a)), QUrl(QString::fromLatin1(c.b))), c.same)
            << c.a << " vs " << c.b;
}

TEST(AIEndpoint, OvernightHourIsReadInUtcPlus8WhateverTheLocalZone)
{
    // The offset is in seconds: 8 × 3600 = 28800.
    const QTimeZone beijing(28800);
    const auto at = [&](int h, int m) {
        return Date::fromDateTime(QDateTime(QDate(2025, 3, 9), QTime(h, m), beijing));
    };
    const struct {
        int h, m;
        // Overnight runs from 22:00 up to but not including 08:00, so the cases sit on both sides
        // of each limit.
        bool overnight;
    } cases[] = {{7, 59, true}, {8, 0, false}, {21, 59, false}, {22, 0, true}, {0, 0, true}, {12, 0, false}};
    // At 7:59 in UTC+8 it is 18:59 of the day before in New York, so a check that used the local
    // hour would give the wrong result.
    for (const QByteArray& zone : {QByteArray("America/New_York"), QByteArray("Asia/Shanghai"), QByteArray("UTC")}) {
        qputenv("TZ", zone);
        // Changing the variable is not enough: tzset makes the C library read it again.
        tzset();
        for (const auto& c : cases)
            EXPECT_EQ(isOvernightHour(at(c.h, c.m)), c.overnight) << c.h << ":" << c.m << " in " << zone.constData();
    }
    // The zone belongs to the whole process, so later tests run with this one.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // Before 2001 too.
    EXPECT_TRUE(isOvernightHour(Date::fromDateTime(QDateTime(QDate(1990, 1, 1), QTime(23, 30), beijing))));
}

TEST(AIEndpoint, DeepSeekHosts)
{
    const struct {
        const char* address;
        bool deepSeek;
    } cases[] = {
        {"https://api.deepseek.com/v1", true},
        {" https://API.DeepSeek.COM ", true},
        {"https://eu.api.deepseek.com", true},
        {"https://deepseek.com", false},
        {"https://notdeepseek.com", false},
        {"https://api.deepseek.com.evil.example", false},
        {"deepseek.com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenAICompatibleAIService::isDeepSeekEndpoint(QString::fromLatin1(c.address)), c.deepSeek)
            << c.address;
}

} // namespace
