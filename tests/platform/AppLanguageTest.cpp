/*
 * Checks how the app language is stored, found again and turned into texts and locales. A choice
 * is read from the standard defaults first and then from the app group; "system" is resolved
 * through the default QLocale, and the result picks the table in which L looks up a text. The
 * default locale, the container switch and LC_ALL belong to the whole process, so the tests that
 * change them depend on the cleanup in TearDown or at their own end.
 */
#include "platform/AppLanguage.h"

#include "platform/AppGroup.h"
#include "platform/CountText.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// Spelled out here, so that a changed key, which would lose the users' stored choice, makes these
// tests fail.
const QString kKey = QStringLiteral("Pinwharf.appLanguage");

/// A fresh home (so fresh standard and app-group defaults) and a known default locale.
class AppLanguageTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("zh_CN"))); }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        // One test switches the container off; without this line the tests after it would run
        // without an app group.
        setAppGroupContainerAvailableForTesting(true);
    }
    // Must not be called while the container is switched off, because there is then no group to
    // dereference.
    UserDefaults& group() { return *sharedGroupDefaults(); }
    UserDefaults& standard() { return UserDefaults::standard(); }

    pinwharf::test::IsolatedHome home;
};

TEST_F(AppLanguageTest, RawValuesAndCaseOrder)
{
    QStringList raws;
    for (AppLanguage language : AppLanguage::allCases())
        raws.append(language.rawValue());
    EXPECT_EQ(raws, (QStringList{QStringLiteral("system"), QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
                                 QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko")}));
    // The raw value is what gets stored, so each language has to survive the way there and back.
    for (AppLanguage language : AppLanguage::allCases())
        EXPECT_EQ(AppLanguage::fromRawValue(language.rawValue()), language);
    EXPECT_EQ(AppLanguage::fromRawValue(u"fr"), std::nullopt);
    // The match is exact, including upper and lower case.
    EXPECT_EQ(AppLanguage::fromRawValue(u"EN"), std::nullopt);
}

TEST_F(AppLanguageTest, StandardDefaultsComeBeforeTheAppGroup)
{
    const struct {
        std::optional<QString> standard;
        std::optional<QString> group;
        AppLanguage expected;
    } cases[] = {
        {std::nullopt, std::nullopt, AppLanguage::system},
        {std::nullopt, QStringLiteral("ko"), AppLanguage::korean},
        {QStringLiteral("en"), QStringLiteral("ko"), AppLanguage::english},
        {QStringLiteral("fr"), QStringLiteral("ko"), AppLanguage::system}, // a stored string wins even when unknown
        {QStringLiteral("zh-Hant"), std::nullopt, AppLanguage::traditionalChinese},
    };
    for (const auto& c : cases) {
        // An empty QVariant stands for no stored value, so a case also clears what the one before
        // it left in either place.
        standard().setValue(kKey, c.standard ? QVariant(*c.standard) : QVariant());
        group().setValue(kKey, c.group ? QVariant(*c.group) : QVariant());
        EXPECT_EQ(AppLanguage::current().rawValue(), c.expected.rawValue())
            << qPrintable(c.standard.value_or(QStringLiteral("-"))) << " / " << qPrintable(c.group.value_or(QStringLiteral("-")));
    }
}

TEST_F(AppLanguageTest, SaveWritesTheAppGroupOrWithoutContainerTheStandardDefaults)
{
    AppLanguage::save(QStringLiteral("ja"));
    EXPECT_EQ(group().stringValue(kKey), QStringLiteral("ja"));
    // The standard defaults are read first, so a copy left there would hide later choices saved to
    // the group.
    EXPECT_FALSE(standard().contains(kKey));
    EXPECT_EQ(AppLanguage::current(), AppLanguage::japanese);

    AppLanguage::save(QStringLiteral("klingon")); // stored as given, reads as system
    EXPECT_EQ(group().stringValue(kKey), QStringLiteral("klingon"));
    EXPECT_EQ(AppLanguage::current(), AppLanguage::system);

    setAppGroupContainerAvailableForTesting(false);
    AppLanguage::save(QStringLiteral("ko"));
    // The group still holds "klingon", but without its container the new value goes to the
    // standard defaults and is read from there.
    EXPECT_EQ(standard().stringValue(kKey), QStringLiteral("ko"));
    EXPECT_EQ(AppLanguage::current(), AppLanguage::korean);
}

// A script in the identifier decides between the two Chinese forms; without one the region does,
// so zh_TW and zh-HK are Traditional and plain zh is Simplified. Both "-" and "_" work as
// separators. A language without texts, such as de-DE, ends in Simplified Chinese and not in
// English.
TEST_F(AppLanguageTest, ResolvingReadsLanguageThenScript)
{
    const struct {
        const char* identifier;
        AppLanguage expected;
    } cases[] = {
        {"zh-Hant-TW", AppLanguage::traditionalChinese}, {"zh_TW", AppLanguage::traditionalChinese},
        {"zh-HK", AppLanguage::traditionalChinese},      {"zh-Hans-CN", AppLanguage::simplifiedChinese},
        {"zh", AppLanguage::simplifiedChinese},          {"de-DE", AppLanguage::simplifiedChinese},
        {"en-GB", AppLanguage::english},                 {"ja-JP", AppLanguage::japanese},
        {"ko", AppLanguage::korean},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLanguage::resolvedFromIdentifier(QLatin1String(c.identifier)).rawValue(), c.expected.rawValue())
            << c.identifier;

    // A language that was chosen outright ignores the locale, which is zh_CN at this point.
    EXPECT_EQ(AppLanguage(AppLanguage::korean).resolved(), AppLanguage::korean);
    QLocale::setDefault(QLocale(QStringLiteral("zh_TW")));
    EXPECT_EQ(AppLanguage(AppLanguage::system).resolved(), AppLanguage::traditionalChinese);
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    EXPECT_EQ(AppLanguage(AppLanguage::system).resolved(), AppLanguage::english);
}

TEST_F(AppLanguageTest, TextsComeFromTheChosenLanguageReadAnewOnEveryLookup)
{
    const QString settings = QStringLiteral("设置");
    // Has no entry in the tables, so a lookup is expected to hand the key itself back.
    const QString untranslated = QStringLiteral("一段没有译文的文字");

    EXPECT_EQ(L(settings), settings); // system under a Simplified-Chinese locale

    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {{"en", "Settings"}, {"zh-Hant", "設定"}, {"ja", "設定"}, {"ko", "설정"}, {"zh-Hans", "设置"}};
    // Nothing is reset between the rounds, so a lookup that kept an earlier language or text would
    // fail in the second one.
    for (const auto& c : cases) {
        AppLanguage::save(QLatin1String(c.raw));
        EXPECT_EQ(L(settings), QString::fromUtf8(c.expected)) << c.raw;
        EXPECT_EQ(L(untranslated), untranslated) << c.raw;
    }

    // With "system" stored, a change of the default locale alone is enough to change the text.
    AppLanguage::save(QStringLiteral("system"));
    QLocale::setDefault(QLocale(QStringLiteral("ko_KR")));
    EXPECT_EQ(L(settings), QStringLiteral("설정"));
}

// L only picks the form by the count and leaves %lld in place; putting the number in is the
// caller's step. In English just 1 is singular, so 0 and -1 take the plural.
TEST_F(AppLanguageTest, CountTextsTakeTheSingularOnlyInEnglish)
{
    const QString notes = QStringLiteral("%lld 条随手记");
    const struct {
        const char* raw;
        qint64 count;
        const char* expected;
    } cases[] = {
        {"en", 1, "%lld note"},   {"en", 2, "%lld notes"},       {"en", 0, "%lld notes"},
        {"en", -1, "%lld notes"}, {"ja", 1, "メモ %lld 件"},     {"ko", 1, "메모 %lld개"},
        {"zh-Hant", 1, "%lld 條隨手記"}, {"zh-Hans", 1, "%lld 条随手记"},
    };
    for (const auto& c : cases) {
        AppLanguage::save(QLatin1String(c.raw));
        EXPECT_EQ(L(notes, c.count), QString::fromUtf8(c.expected)) << c.raw << " " << c.count;
    }
    // Without a count, and for a text without plural forms, the one form there is.
    AppLanguage::save(QStringLiteral("en"));
    // English has two forms here, and without a count the plural is the one returned.
    EXPECT_EQ(L(notes), QStringLiteral("%lld notes"));
    EXPECT_EQ(L(QStringLiteral("设置"), 1), QStringLiteral("Settings"));
    EXPECT_EQ(L(QStringLiteral("一段没有译文的 %lld"), 1), QStringLiteral("一段没有译文的 %lld"));
}

// English texts keep the user's own regional formats: under ja_JP the identifier becomes en-JP.
// The C locale names no region, which leaves plain "en".
TEST_F(AppLanguageTest, EnglishLocaleTakesTheCurrentRegion)
{
    const AppLanguage english = AppLanguage::english;
    QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
    EXPECT_EQ(english.localeIdentifier(), QStringLiteral("en-JP"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(english.localeIdentifier(), QStringLiteral("en"));

    // The region is added for English but not here, although the default locale is C and the other
    // languages are just as free of a region.
    EXPECT_EQ(AppLanguage(AppLanguage::simplifiedChinese).localeIdentifier(), QStringLiteral("zh-Hans"));
    EXPECT_EQ(AppLanguage(AppLanguage::japanese).locale().language(), QLocale::Japanese);
}

TEST_F(AppLanguageTest, WithTheSystemLocaleTheRegionComesFromTheEnvironment)
{
    // SetUp installed a fixed zh_CN locale; with that in place the environment would not be
    // consulted.
    QLocale::setDefault(QLocale::system());
    const QByteArray saved = qgetenv("LC_ALL");
    // The encoding after "." and the modifier after "@" are dropped, and a region may be a number:
    // es_419 gives en-419. A value without a region, such as "fr", gives plain "en".
    const struct {
        const char* lcAll;
        const char* expected;
    } cases[] = {{"fr_FR.UTF-8", "en-FR"}, {"ja_JP", "en-JP"}, {"sr_RS@latin", "en-RS"},
                 {"es_419", "en-419"}, {"fr", "en"}, {"C.UTF-8", "en"}};
    for (const auto& c : cases) {
        qputenv("LC_ALL", c.lcAll);
        EXPECT_EQ(AppLanguage(AppLanguage::english).localeIdentifier(), QLatin1String(c.expected)) << c.lcAll;
    }
    // The system language hands its tag to ICU, which takes neither "C" nor a modifier. A locale that names no
    // language formats in the language the texts resolved to, never in "C".
    const AppLanguage system = AppLanguage::system;
    const struct {
        const char* lcAll;
        const char* expected; // none: the resolved language's
    } systemCases[] = {{"C", nullptr}, {"C.UTF-8", nullptr}, {"POSIX", nullptr}, {"sr_RS@latin", "sr-RS"},
                       {"de_DE.UTF-8", "de-DE"}};
    for (const auto& c : systemCases) {
        qputenv("LC_ALL", c.lcAll);
        // Rows with an expected tag name a real language, which the identifier keeps even where
        // the app has no texts in it, as with de-DE.
        if (c.expected) {
            EXPECT_EQ(system.localeIdentifier(), QLatin1String(c.expected)) << c.lcAll;
            continue;
        }
        // Computed and not written out, so that the check compares the formatting language with
        // whatever language the texts use.
        const QString textLanguage = system.resolved().localeIdentifier();
        EXPECT_EQ(system.localeIdentifier(), textLanguage) << c.lcAll;
        EXPECT_NE(QLocale(textLanguage).language(), QLocale::C) << c.lcAll;
        EXPECT_EQ(system.locale().name(), QLocale(textLanguage).name()) << c.lcAll << ": numbers and Qt's dates too";
    }
    qputenv("LC_ALL", saved);
    // qgetenv returns an empty array for an unset variable too, so an empty result is restored by
    // removing the variable.
    if (saved.isEmpty())
        qunsetenv("LC_ALL");
}

} // namespace
