/*
 * Covers the update rules that need no network, clock or window, mostly as tables of inputs and
 * expected answers. A feed body passes through decodeFeed to become a Release, and makeUpdate
 * turns that into an AppUpdate or nothing, given the installed version and build, the system
 * version and the release domain. The version functions and the text of a reminder entry are
 * tested on their own.
 */
#include "app/update/AppUpdateModel.h"
#include "app/update/AppUpdateSource.h"

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

using namespace AppUpdateSource;
using Components = std::array<qint64, 3>;

TEST(AppUpdateVersions, ComponentsAcceptOnlyOneToThreeDigitRuns)
{
    // Missing components read as zero and leading zeros do not matter, so 2 gives {2, 0, 0} and
    // 02.1 gives {2, 1, 0}. The largest number accepted is the top of qint64; one more is refused
    // and does not wrap.
    const struct {
        const char* text;
        std::optional<Components> components;
    } cases[] = {
        {"1.2", Components{1, 2, 0}},
        {"1.2.0", Components{1, 2, 0}},
        {"2", Components{2, 0, 0}},
        {"02.1", Components{2, 1, 0}},
        {"9223372036854775807", Components{9'223'372'036'854'775'807LL, 0, 0}},
        {"9223372036854775808", std::nullopt}, // 2^63
        {"1.2.3.4", std::nullopt},
        {"1..2", std::nullopt},
        {"1.", std::nullopt},
        {"", std::nullopt},
        {"1.2a", std::nullopt},
        {"1.2-beta", std::nullopt},
        {" 1.2", std::nullopt},
        {"1.2 ", std::nullopt},
        {"+1.2", std::nullopt},
        {"-1", std::nullopt},
        {"１.2", std::nullopt}, // a full-width digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(versionComponents(QString::fromUtf8(c.text)), c.components) << c.text;
}

TEST(AppUpdateVersions, CompareFromTheLeft)
{
    EXPECT_EQ(compareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0")), 0);
    EXPECT_EQ(compareVersions(QStringLiteral("02.1"), QStringLiteral("2.1.0")), 0);
    // Components compare as numbers: 10 is above 9, although as text 1.10 would sort before 1.9.9.
    EXPECT_EQ(compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9.9")), 1);
    EXPECT_EQ(compareVersions(QStringLiteral("1.9.9"), QStringLiteral("2")), -1);
    // An unparsable side gives no answer at all, which callers must keep apart from 0 for equal.
    EXPECT_EQ(compareVersions(QStringLiteral("1.2a"), QStringLiteral("1")), std::nullopt);
    EXPECT_EQ(compareVersions(QStringLiteral("1"), QStringLiteral("")), std::nullopt);
}

TEST(AppUpdateVersions, SystemVersionIsAlwaysAVersion)
{
    // The value comes from the machine running the test, so only its form can be checked. It is
    // what a release's minimum is compared with.
    EXPECT_TRUE(versionComponents(AppUpdateSource::systemVersion()));
}

Release release(const char* version, const char* build, const char* url = "https://www.example.com/pinwharf.tar.gz",
                const char* minimum = "12")
{
    // The default URL and minimum pass against the values used below, so a case that changes one
    // argument tests one rule. Setting important to true lets the test see that it is carried
    // over.
    return Release{QString::fromUtf8(version), QString::fromUtf8(build), QString::fromUtf8(minimum),
                   QUrl(QString::fromUtf8(url)), QStringLiteral("说明"), true};
}

TEST(AppUpdateFeedRelease, MakeUpdateAppliesTheSixRulesInOrder)
{
    // The build breaks ties between equal versions: 2.1 with build 39 loses to 2.1.0 with build
    // 40, while 2.2.0 passes with build 5. It still has to parse, so 41b fails even for a newer
    // version. Of the hosts, the bare domain and its www form pass; ending in the domain is not
    // enough, as downloads.example.com shows.
    const struct {
        Release release;
        bool applies;
        const char* why;
    } cases[] = {
        {release("2.1.0", "41"), true, "same version, newer build"},
        {release("2.1.0", "40"), false, "same version and build"},
        {release("2.1", "39"), false, "same version, older build"},
        {release("2.2.0", "5"), true, "a newer version ignores the build"},
        {release("2.0.9", "99"), false, "older version"},
        {release("2.2", "41", "HTTPS://WWW.EXAMPLE.COM/Pinwharf.tar.gz"), true, "scheme and host in upper case"},
        {release("2.2", "41", "https://example.com/p"), true, "the bare domain"},
        {release("2.2", "41", "https://example.com:443/p"), true, "port 443 written out"},
        {release("2.2", "41", "http://www.example.com/p"), false, "plain http"},
        {release("2.2", "41", "https://www.example.com:8443/p"), false, "another port"},
        {release("2.2", "41", "https://user@www.example.com/p"), false, "a user name"},
        {release("2.2", "41", "https://:secret@www.example.com/p"), false, "a password"},
        {release("2.2", "41", "https://downloads.example.com/p"), false, "another subdomain"},
        {release("2.2", "41", "https://www.example.com.evil.test/p"), false, "another host"},
        {release("2.2", "41", "/relative/p"), false, "no scheme"},
        {release("2.2", "41", "https://www.example.com/p", "12.0.1"), false, "a minimum above the system"},
        {release("2.2", "41", "https://www.example.com/p", "12.0.0"), true, "the minimum exactly"},
        {release("2.2", "41", "https://www.example.com/p", "12.x"), false, "an unparsable minimum"},
        {release("2.2-beta", "41"), false, "an unparsable version"},
        {release("2.2", "41b"), false, "an unparsable build, even with a newer version"},
    };
    for (const auto& c : cases) {
        const auto update = makeUpdate(c.release, QStringLiteral("2.1.0"), QStringLiteral("40"),
                                       QStringLiteral("12.0.0"), QStringLiteral("example.com"));
        EXPECT_EQ(update.has_value(), c.applies) << c.why;
        // Checking update first keeps a wrong verdict, already reported above, from dereferencing
        // an empty optional.
        if (update && c.applies) {
            EXPECT_EQ(update->version, c.release.version);
            EXPECT_EQ(update->build, c.release.build);
            EXPECT_EQ(update->notes, c.release.notes);
            EXPECT_EQ(update->destination, c.release.downloadURL);
            EXPECT_TRUE(update->important);
        }
    }
}

TEST(AppUpdateFeedRelease, DecodingIsStrictAndNullMeansNoRelease)
{
    // The unknown key extra must be ignored, and the missing notes and important stay empty
    // instead of failing the decoding.
    const QByteArray full = R"({"version":"2.2","build":"41","minimumOSVersion":"0",)"
                            R"("downloadURL":"https://example.com/p","extra":1})";
    // The outer value says whether the body could be decoded, the inner one whether it names a
    // release.
    const auto decoded = decodeFeed(full);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ((*decoded)->notes, std::nullopt);
    EXPECT_EQ((*decoded)->important, std::nullopt);
    const auto update = makeUpdate(**decoded, QStringLiteral("2.1"), QStringLiteral("1"), QStringLiteral("0"),
                                   QStringLiteral("example.com"));
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->important) << "absent means not important";

    // Whitespace around null is allowed by JSON and does not change its meaning: decoding
    // succeeds, with no release inside.
    for (const char* body : {"null", " \n null\t"}) {
        const auto none = decodeFeed(QByteArray(body));
        ASSERT_TRUE(none.has_value()) << body;
        EXPECT_FALSE(none->has_value()) << body;
    }
    // A wrong type in an optional field fails the whole body and is not read as absent. An empty
    // body fails too, unlike null.
    const char* failures[] = {
        R"({"version":"2.2","minimumOSVersion":"0","downloadURL":"https://example.com/p"})", // no build
        R"({"version":"2.2","build":41,"minimumOSVersion":"0","downloadURL":"https://example.com/p"})",
        R"({"version":"2.2","build":"41","downloadURL":"https://example.com/p"})",
        R"({"version":"2.2","build":"41","minimumOSVersion":"0","downloadURL":"https://example.com/p","important":"yes"})",
        R"({"version":"2.2","build":"41","minimumOSVersion":"0","downloadURL":"https://example.com/p","notes":3})",
        R"([])",
        R"(nul)",
        "",
    };
    for (const char* body : failures)
        EXPECT_FALSE(decodeFeed(QByteArray(body)).has_value()) << body;
}

TEST(AppUpdateReminders, EntryWritesAMissingHostOrBuildEmpty)
{
    const AppUpdate full{QStringLiteral("2.1"), QStringLiteral("41"), std::nullopt,
                         QUrl(QStringLiteral("https://www.example.com/p")), false};
    EXPECT_EQ(AppUpdateModel::reminderEntry(full), QStringLiteral("www.example.com:2.1:41"));
    AppUpdate noBuild = full;
    // Both colons stay when a part is empty, so the remaining parts keep their places in the
    // entry.
    noBuild.build.reset();
    EXPECT_EQ(AppUpdateModel::reminderEntry(noBuild), QStringLiteral("www.example.com:2.1:"));
    AppUpdate noHost = full;
    // A relative URL has no host, so the entry begins with a colon.
    noHost.destination = QUrl(QStringLiteral("/p"));
    EXPECT_EQ(AppUpdateModel::reminderEntry(noHost), QStringLiteral(":2.1:41"));
}

} // namespace
} // namespace pinwharf::test
