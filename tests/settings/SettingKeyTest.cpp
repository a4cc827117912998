/*
 * Checks what the settings readers return when a value is absent, of the wrong type or in the
 * wrong case, and how the version text fills its gaps. The table tests write to the defaults and
 * read back through the typed readers, starting with nothing stored. The version test passes the
 * parts in directly and then calls once without arguments to reach the app's own version.
 */
#include "app/SettingKey.h"
#include "platform/AppVersion.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

class SettingKeyTable : public ::testing::Test {
protected:
    // Must stay above the reference: members are initialised in order, so the home is in place
    // before the defaults are first asked for.
    test::IsolatedHome home;
    UserDefaults& defaults = UserDefaults::standard();
};

TEST_F(SettingKeyTable, EmptyDefaultsGiveEveryDefaultOfBothTables)
{
    const QStringList onSwitches{
        "Pinwharf.quickCaptureShortcutEnabled", "Pinwharf.homeWeather.enabled", "Pinwharf.homeDisplay.reminders",
        "Pinwharf.homeDisplay.randomReview",    "Pinwharf.homeDisplay.yesterdayEcho", "Pinwharf.homeDisplay.followUp",
        "Pinwharf.homeDisplay.collections",     "Pinwharf.sync.notes.enabled",       "Pinwharf.sync.reminders.enabled"};
    const QStringList offSwitches{"Pinwharf.hourlyRestReminderEnabled", "Pinwharf.dailyReviewReminderEnabled",
                                  "Pinwharf.weeklyReviewReminderEnabled", "Pinwharf.monthlyReviewReminderEnabled",
                                  "Pinwharf.ai.usesOfficialAI"};
    for (const QString& key : onSwitches)
        EXPECT_TRUE(readBoolSetting(defaults, key)) << key.toStdString();
    for (const QString& key : offSwitches)
        EXPECT_FALSE(readBoolSetting(defaults, key)) << key.toStdString();
    EXPECT_EQ(readTextSetting(defaults, u"Pinwharf.appearance"), "system");
    EXPECT_EQ(readTextSetting(defaults, u"Pinwharf.appLanguage"), "system");
    EXPECT_EQ(readTextSetting(defaults, u"Pinwharf.quickCaptureShortcut"), "right-command-double-tap");
    EXPECT_EQ(readTextSetting(defaults, u"Pinwharf.ai.serviceMode"), "custom");
    EXPECT_EQ(readAIServiceMode(defaults), AIServiceMode::custom);
    // Ties both tables to the keys tried above: 9 on, 5 off and 4 texts make 18. A setting added
    // to a table without a check here fails the test.
    EXPECT_EQ(settingsWindowKeys().size() + ownedSettingKeys().size(),
              onSwitches.size() + offSwitches.size() + 4);
}

TEST_F(SettingKeyTable, ValuesOfTheWrongTypeOrCaseReadAsTheirDefaults)
{
    // The same text goes to a switch that is on by default and to one that is off, which tells a
    // fallback to the default from a conversion to one fixed value.
    defaults.setValue("Pinwharf.quickCaptureShortcutEnabled", QStringLiteral("yes"));
    defaults.setValue("Pinwharf.hourlyRestReminderEnabled", QStringLiteral("yes"));
    EXPECT_TRUE(readBoolSetting(defaults, u"Pinwharf.quickCaptureShortcutEnabled"));
    EXPECT_FALSE(readBoolSetting(defaults, u"Pinwharf.hourlyRestReminderEnabled"));
    defaults.setValue("Pinwharf.quickCaptureShortcutEnabled", false);
    EXPECT_FALSE(readBoolSetting(defaults, u"Pinwharf.quickCaptureShortcutEnabled"));

    defaults.setValue("Pinwharf.appearance", QStringLiteral("Dark"));
    // Resolved against both schemes because one alone proves little: with a dark system, a value
    // wrongly accepted as dark would give the same answer as following the system.
    const auto choice = AppAppearance::fromRawValue(readTextSetting(defaults, u"Pinwharf.appearance"));
    EXPECT_EQ(resolveColorScheme(choice, ColorScheme::light), ColorScheme::light);
    EXPECT_EQ(resolveColorScheme(choice, ColorScheme::dark), ColorScheme::dark);

    defaults.setValue("Pinwharf.ai.serviceMode", QStringLiteral("Official"));
    EXPECT_EQ(readAIServiceMode(defaults), AIServiceMode::custom);
    defaults.setValue("Pinwharf.ai.serviceMode", QStringLiteral("official"));
    EXPECT_EQ(readAIServiceMode(defaults), AIServiceMode::official);
}

TEST(VersionText, FallsBackPerPartAndIsNeverLookedUp)
{
    EXPECT_EQ(versionText(std::nullopt, std::nullopt), "1.2 (2)");
    EXPECT_EQ(versionText(QStringLiteral("2.0"), QStringLiteral("41")), "2.0 (41)");
    // The parts fall back separately, so a known version with no build keeps its 2.0 and takes
    // only the 2 in brackets.
    EXPECT_EQ(versionText(QStringLiteral("2.0"), std::nullopt), "2.0 (2)");
    // CMake fills the short version from the project's VERSION.
    ASSERT_TRUE(appShortVersion().has_value());
    // Compares only up to the bracket, so the result does not depend on the build number.
    EXPECT_TRUE(versionText().startsWith(*appShortVersion() + QStringLiteral(" (")));
}

} // namespace
