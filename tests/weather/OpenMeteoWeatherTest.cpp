// The pure rules of the home weather: conditions, the service address, the answer's decoding, the temperature.

#include "app/OpenMeteoWeather.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

// Checks the plain functions behind a weather fetch one by one, with no service, clock or network:
// choosing the server's origin, building the request address, decoding the body, and turning a
// code and a temperature into text. What they depend on, such as the host setting or the locale,
// is passed in as an argument. Most checks run over a table, with the failing row named by a
// trace.
TEST(OpenMeteoWeather, WeatherCodesMapToSymbolAndText)
{
    struct Case {
        qint64 code;
        const char16_t* symbol;
        const char16_t* title;
    };
    // The last four rows are codes with no condition of their own: 4 and 50 fall into gaps, 100
    // and -1 lie beyond the ends. They get the thermometer rather than a neighbour's symbol. The
    // trailing U+FE0F asks for the coloured emoji form and is part of the comparison.
    const Case cases[] = {
        {0, u"\u2600\uFE0F", u"晴"},           {1, u"\U0001F324\uFE0F", u"晴间多云"},
        {2, u"\u26C5\uFE0F", u"多云"},         {3, u"\u2601\uFE0F", u"阴"},
        {48, u"\U0001F32B\uFE0F", u"雾"},      {57, u"\U0001F326\uFE0F", u"毛毛雨"},
        {61, u"\U0001F327\uFE0F", u"雨"},      {77, u"\U0001F328\uFE0F", u"雪"},
        {82, u"\U0001F326\uFE0F", u"阵雨"},    {85, u"\U0001F328\uFE0F", u"阵雪"},
        {99, u"\u26C8\uFE0F", u"雷雨"},        {4, u"\U0001F321\uFE0F", u"天气"},
        {100, u"\U0001F321\uFE0F", u"天气"},   {-1, u"\U0001F321\uFE0F", u"天气"},
        {50, u"\U0001F321\uFE0F", u"天气"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const HomeWeatherCondition condition = homeWeatherCondition(c.code);
        EXPECT_EQ(homeWeatherSymbol(condition), QString::fromUtf16(c.symbol));
        // The title is compared as a key, which is the Chinese text itself, so the app language
        // does not matter here.
        EXPECT_EQ(homeWeatherTitleKey(condition), QString::fromUtf16(c.title));
    }
}

TEST(OpenMeteoWeather, OnlyAnHttpsOriginIsTakenFromTheHostSetting)
{
    const QString fallback = QStringLiteral("https://api.open-meteo.com");
    // A bare host gets https, a port is kept, and capitals and a lone trailing slash are
    // normalised. Another scheme, a path, a user name, a query or an absent host is not repaired:
    // the whole setting gives way to the default origin.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, fallback},
        {QStringLiteral("  "), fallback},
        {QStringLiteral("weather.example.org"), QStringLiteral("https://weather.example.org")},
        {QStringLiteral("127.0.0.1:8443"), QStringLiteral("https://127.0.0.1:8443")},
        {QStringLiteral("HTTPS://Weather.Example.org:9/"), QStringLiteral("https://weather.example.org:9")},
        {QStringLiteral("http://weather.example.org"), fallback},
        {QStringLiteral("ftp://weather.example.org"), fallback},
        {QStringLiteral("https://weather.example.org/v1/forecast"), fallback},
        {QStringLiteral("https://me@weather.example.org"), fallback},
        {QStringLiteral("https://weather.example.org?x=1"), fallback},
        {QStringLiteral("https://"), fallback},
    };
    for (const auto& [setting, origin] : cases) {
        SCOPED_TRACE(setting.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(weatherServiceOrigin(setting).toString(), origin);
    }
}

TEST(OpenMeteoWeather, TheRequestCarriesOnlyTheRoundedPosition)
{
    const QUrl origin(QStringLiteral("https://api.open-meteo.com"));
    EXPECT_EQ(currentWeatherUrl(origin, {31.2304, 121.4737}).toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.open-meteo.com/v1/forecast?latitude=31.23&longitude=121.47"
                             "&current=temperature_2m,weather_code&temperature_unit=celsius&forecast_days=1"));
    // Rounding goes to the nearest hundredth on the negative side too: -33.8688 becomes -33.87,
    // not -33.86.
    EXPECT_EQ(currentWeatherUrl(origin, {-33.8688, -151.2093}).query(),
              QStringLiteral("latitude=-33.87&longitude=-151.21&current=temperature_2m,weather_code"
                             "&temperature_unit=celsius&forecast_days=1"));
}

TEST(OpenMeteoWeather, TheAnswerIsDecodedStrictly)
{
    // Unknown members such as time and elevation are ignored; strictness applies to the two values
    // that are used.
    const Decoded<CurrentWeather> good =
        decodeCurrentWeather(R"({"current":{"temperature_2m":-3.5,"weather_code":71,"time":"x"},"elevation":4})");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(*good, (CurrentWeather{-3.5, 71}));

    // In turn: nothing, no JSON, no object, a null current, a missing code, a temperature as text,
    // a fractional code and a code as text. None of them is converted or filled in.
    for (const char* body : {"", "<html>", "[]", R"({"current":null})", R"({"current":{"temperature_2m":1}})",
                             R"({"current":{"temperature_2m":"1","weather_code":0}})",
                             R"({"current":{"temperature_2m":1,"weather_code":0.5}})",
                             R"({"current":{"temperature_2m":1,"weather_code":"0"}})"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decodeCurrentWeather(body).has_value());
    }
}

TEST(OpenMeteoWeather, TemperatureFollowsTheLocalesUnit)
{
    EXPECT_EQ(formatTemperature(21.4, QStringLiteral("zh-Hans")), QStringLiteral("21°C"));
    // Rounded to the nearest degree, not cut off, which would give -3.
    EXPECT_EQ(formatTemperature(-3.6, QStringLiteral("zh-Hans")), QStringLiteral("-4°C"));
    // Converted first and rounded afterwards: 21.4 gives 70.52 and so 71, while rounding to 21
    // first would give 69.8 and so 70.
    EXPECT_EQ(formatTemperature(21.4, QStringLiteral("en-US")), QStringLiteral("71°F"));
    // Same language, other region: the region decides the unit.
    EXPECT_EQ(formatTemperature(21.4, QStringLiteral("en-GB")), QStringLiteral("21°C"));
}

} // namespace
