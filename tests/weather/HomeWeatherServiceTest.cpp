// The weather service against a loopback HTTPS forecast service and Qt's NMEA simulation source.

#include "WeatherTestSupport.h"

#include "platform/AppLanguage.h"

#include <QtCore/QLocale>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Follows the weather line from a position through the HTTPS request to the published text and the
// cached keys. Each service is built by rig.start, which returns only once the first fetch has
// settled, so cached keys, switches and server answers that should affect that fetch are set
// beforehand. The defaults, the clock and the server's list of requests outlive a service, which
// makes rig.stop followed by another start behave like a restart of the app.
const QString kSummaryKey = QStringLiteral("Pinwharf.homeWeather.summary");
const QString kAccessibilityKey = QStringLiteral("Pinwharf.homeWeather.accessibility");
const QString kUpdatedAtKey = QStringLiteral("Pinwharf.homeWeather.updatedAt");
const QString kProviderKey = QStringLiteral("Pinwharf.homeWeather.provider");
const QString kUnknown = QStringLiteral("暂时不知道你那里的天气呢");

class HomeWeatherServiceTest : public WeatherFixture {
protected:
    // Writes the keys as an earlier run would have left them. Without updatedAt the date key is
    // not touched, so a date already stored would remain. The fixed accessibility text lets a test
    // tell a cached line from a fetched one.
    void cacheLine(const QString& summary, std::optional<Date> updatedAt, const QString& provider = "open-meteo-v1")
    {
        defaults.setValue(kSummaryKey, summary);
        defaults.setValue(kAccessibilityKey, QStringLiteral("当前天气：旧"));
        if (updatedAt)
            defaults.setValue(kUpdatedAtKey, QVariant::fromValue(*updatedAt));
        defaults.setValue(kProviderKey, provider);
    }
    // Needs a started service. It returns after the position and the request have finished, so the
    // checks that follow see the outcome.
    void refresh(bool force)
    {
        rig.service->refresh(force);
        rig.settle();
    }
};

TEST_F(HomeWeatherServiceTest, FetchesForTheRoundedPositionAndCachesTheLine)
{
    struct Case {
        double latitude;
        double longitude;
        QString query;
    };
    // The second position has both signs negative, which takes the southern and western
    // hemispheres through the NMEA log: -33.8688 is written as 3352.1280,S and must come back as
    // -33.87.
    const Case cases[] = {
        {31.2304, 121.4737, kShanghaiQuery},
        {-33.8688, -151.2093,
         QStringLiteral("latitude=-33.87&longitude=-151.21&current=temperature_2m,weather_code"
                        "&temperature_unit=celsius&forecast_days=1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        rig.stop();
        // The server keeps its requests when the service stops, so each pass counts from here.
        const qsizetype before = rig.requestCount();
        // Constructed with access granted and the switch on, the service fetches at once.
        OpenMeteoHomeWeatherService& weather = rig.start(nmeaSource(nmeaLog(c.latitude, c.longitude)));
        // On the second pass the cache already holds a line dated now, so the fetch at
        // construction is not held back by the half-hour limit.
        ASSERT_EQ(rig.requestCount(), before + 1);
        const RecordedRequest& request = rig.server.requests().last();
        EXPECT_EQ(request.method, QByteArray("GET"));
        EXPECT_EQ(request.path, QStringLiteral("/v1/forecast"));
        EXPECT_EQ(request.query, c.query);
        EXPECT_FALSE(request.header("Cookie").has_value());

        EXPECT_EQ(weather.summary(), QStringLiteral("☀️ 晴 21°C"));
        EXPECT_EQ(weather.accessibilitySummary(), QStringLiteral("当前天气：晴，21°C"));
        EXPECT_EQ(weather.errorMessage(), std::nullopt);
        EXPECT_FALSE(weather.isLoading());
        EXPECT_EQ(defaults.stringValue(kSummaryKey), QStringLiteral("☀️ 晴 21°C"));
        EXPECT_EQ(defaults.stringValue(kAccessibilityKey), QStringLiteral("当前天气：晴，21°C"));
        EXPECT_EQ(defaults.dateValue(kUpdatedAtKey), clock.now());
        EXPECT_EQ(defaults.stringValue(kProviderKey), QStringLiteral("open-meteo-v1"));
    }
}

TEST_F(HomeWeatherServiceTest, CodesOutsideTheTableShowTheThermometer)
{
    OpenMeteoHomeWeatherService& weather = rig.startInShanghai();
    // 4 is a gap between known codes, 100 lies just above the highest one and -1 below zero.
    for (const qint64 code : {4, 100, -1}) {
        SCOPED_TRACE(code);
        rig.answer = weatherBody(8, code);
        // Forced, because the clock stands still and the line would otherwise be too young to
        // fetch again.
        refresh(true);
        EXPECT_EQ(weather.summary(), QStringLiteral("🌡️ 天气 8°C"));
    }
}

TEST_F(HomeWeatherServiceTest, AFailedRequestKeepsTheLineAndShowsNoError)
{
    // A status without a body, an error status whose body would decode as valid weather, and a
    // good status with broken JSON: both the status and the body have to be right.
    const QList<std::pair<int, QByteArray>> failures = {{304, {}}, {500, weatherBody(1, 0)}, {200, "{garbage"}};
    // With yesterday's line: it stays, untouched in the cache, and nothing is shown.
    cacheLine(QStringLiteral("☁️ 阴 3°C"), clock.now() + -86400.0);
    // Set before the start, whose own fetch would otherwise succeed and replace the cached line.
    rig.status = 500;
    OpenMeteoHomeWeatherService& weather = rig.startInShanghai();
    for (const auto& [code, body] : failures) {
        SCOPED_TRACE(code);
        rig.status = code;
        rig.answer = body;
        refresh(true);
        EXPECT_EQ(weather.summary(), QStringLiteral("☁️ 阴 3°C"));
        EXPECT_EQ(weather.errorMessage(), std::nullopt);
        EXPECT_EQ(defaults.stringValue(kSummaryKey), QStringLiteral("☁️ 阴 3°C"));
        // The old date stays as well, so a failed attempt does not make the line look fresh.
        EXPECT_EQ(defaults.dateValue(kUpdatedAtKey), clock.now() + -86400.0);
    }
    // One request at the start and one for each forced refresh, 1 + 3 = 4: a failure is not
    // retried by itself.
    EXPECT_EQ(rig.requestCount(), 1 + failures.size());

    // Without a line, the failure text.
    rig.stop();
    // Only the summary goes; the rig still answers with the broken JSON of the last failure, so
    // the next start fails with no line to fall back on.
    defaults.removeValue(kSummaryKey);
    OpenMeteoHomeWeatherService& fresh = rig.startInShanghai();
    EXPECT_EQ(fresh.summary(), std::nullopt);
    EXPECT_EQ(fresh.errorMessage(), kUnknown);
    EXPECT_FALSE(fresh.isLoading());
}

TEST_F(HomeWeatherServiceTest, ALineYoungerThanHalfAnHourIsNotFetchedAgainUnlessForced)
{
    OpenMeteoHomeWeatherService& weather = rig.startInShanghai();
    ASSERT_EQ(rig.requestCount(), 1);
    refresh(false);
    // One second short of the limit, so the unforced refresh below sends nothing.
    clock.advance(1799);
    refresh(false);
    EXPECT_EQ(rig.requestCount(), 1);
    refresh(true);
    EXPECT_EQ(rig.requestCount(), 2);
    // The age counts from the forced fetch, not from the first one. Exactly 1800 seconds after it
    // the line is old enough.
    clock.advance(1800);
    refresh(false);
    EXPECT_EQ(rig.requestCount(), 3);
    EXPECT_EQ(weather.lastRefreshDate(), clock.now());
}

TEST_F(HomeWeatherServiceTest, TheCacheOfAnotherSourceIsDroppedAndAnUndatedLineRefreshes)
{
    // A line of another source (or of none) is never shown, and its keys go.
    for (const QString& provider : {QStringLiteral("other"), QString()}) {
        cacheLine(QStringLiteral("x"), clock.now(), provider);
        // cacheLine stores a provider even when it is empty, so the key is removed to get a cache
        // that names no source.
        if (provider.isEmpty())
            defaults.removeValue(kProviderKey);
        // With a failing server the fetch at the start cannot write the keys anew, so their
        // absence below shows that they were dropped.
        rig.status = 500;
        OpenMeteoHomeWeatherService& weather = rig.start(nmeaSource(nmeaLog(31.2304, 121.4737)));
        EXPECT_EQ(weather.summary(), std::nullopt);
        EXPECT_EQ(weather.accessibilitySummary(), std::nullopt);
        EXPECT_EQ(weather.lastRefreshDate(), std::nullopt);
        for (const QString& key : {kSummaryKey, kAccessibilityKey, kUpdatedAtKey})
            EXPECT_FALSE(defaults.contains(key)) << key.toStdString();
        rig.stop();
    }

    // Our own line without a date is published but counts as stale.
    cacheLine(QStringLiteral("☁️ 阴 3°C"), std::nullopt);
    // Switched off so that the start does not fetch and the cached line can be seen as it was
    // stored; it is published even while the switch is off.
    defaults.setValue(QStringLiteral("Pinwharf.homeWeather.enabled"), false);
    OpenMeteoHomeWeatherService& weather = rig.startInShanghai();
    EXPECT_EQ(weather.summary(), QStringLiteral("☁️ 阴 3°C"));
    EXPECT_EQ(weather.accessibilitySummary(), QStringLiteral("当前天气：旧"));
    defaults.setValue(QStringLiteral("Pinwharf.homeWeather.enabled"), true);
    const qsizetype before = rig.requestCount();
    rig.status = 200;
    // No time has passed and nothing is forced: the missing date alone makes the line stale.
    refresh(false);
    EXPECT_EQ(rig.requestCount(), before + 1);
    EXPECT_EQ(weather.summary(), QStringLiteral("☀️ 晴 21°C"));
}

TEST_F(HomeWeatherServiceTest, SwitchingOffDuringARequestDropsItsResult)
{
    // Off at the start, so that the first request is sent only after the hook below is in place.
    defaults.setValue(QStringLiteral("Pinwharf.homeWeather.enabled"), false);
    OpenMeteoHomeWeatherService& weather = rig.startInShanghai();
    ASSERT_EQ(rig.requestCount(), 0);
    // Runs in the server's handler before the answer is returned, so the request has been recorded
    // but its result arrives with the switch already off.
    rig.duringRequest = [&] { weather.setEnabled(false); };
    weather.setEnabled(true);
    // Loading is reported at once, before the event loop has run.
    EXPECT_TRUE(weather.isLoading());
    rig.settle();
    EXPECT_EQ(rig.requestCount(), 1);
    EXPECT_EQ(weather.summary(), std::nullopt);
    EXPECT_EQ(weather.errorMessage(), std::nullopt);
    EXPECT_FALSE(weather.isLoading());
    EXPECT_FALSE(defaults.contains(kSummaryKey));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Pinwharf.homeWeather.enabled")), false);

    // Off also ends a refresh before it starts, and keeps a fetched line for when it comes back on.
    rig.duringRequest = nullptr;
    weather.setEnabled(true);
    rig.settle();
    ASSERT_TRUE(weather.summary().has_value());
    weather.setEnabled(false);
    refresh(true);
    // One dropped request and one fetched line; the forced refresh while off adds none.
    EXPECT_EQ(rig.requestCount(), 2);
    // Off while the position is being taken: the fix that lands afterwards sends nothing either.
    weather.setEnabled(true);
    weather.setEnabled(false);
    rig.settle();
    // A request for that fix would reach the loopback server within a few event-loop turns.
    EXPECT_FALSE(waitUntil([&] { return rig.requestCount() > 2; }, 500));
    EXPECT_EQ(weather.summary(), QStringLiteral("☀️ 晴 21°C"));
}

TEST_F(HomeWeatherServiceTest, WithoutAccessToAPositionNothingIsSent)
{
    // GeoClue refuses: the first fix fails as any failure does; from then on the access counts as refused.
    int fixes = 0;
    OpenMeteoHomeWeatherService& weather =
        rig.start([&fixes](QObject* parent) { return new RefusingSource(&fixes, parent); });
    EXPECT_EQ(fixes, 1);
    EXPECT_TRUE(weather.isLocationAccessDenied());
    EXPECT_EQ(weather.errorMessage(), kUnknown);
    // Now the refusal is known: the message names it, and the position source is not asked again,
    // so fixes is still 1 below.
    refresh(true);
    EXPECT_EQ(weather.errorMessage(), QStringLiteral("位置权限已关闭"));
    // A message already shown follows a language switch.
    const QString languageKey = QStringLiteral("Pinwharf.appLanguage");
    // The language is kept in the standard defaults, not in the fixture's. No refresh comes
    // between this write and the next check, so the message has to follow the language by itself.
    UserDefaults::standard().setValue(languageKey, QStringLiteral("en"));
    EXPECT_EQ(weather.errorMessage(), QStringLiteral("Location access is off"));
    UserDefaults::standard().removeValue(languageKey);
    EXPECT_EQ(fixes, 1);
    EXPECT_EQ(rig.requestCount(), 0);
    rig.stop();

    // No position source at all.
    OpenMeteoHomeWeatherService& sourceless = rig.start([](QObject*) { return nullptr; });
    refresh(true);
    EXPECT_EQ(sourceless.errorMessage(), kUnknown);
    // Having no source is told apart from a refusal: it gives the general failure text and leaves
    // the access flag alone.
    EXPECT_FALSE(sourceless.isLocationAccessDenied());
    EXPECT_EQ(rig.requestCount(), 0);
}

TEST_F(HomeWeatherServiceTest, ATypedInLocationIsUsedWithoutThePositionSource)
{
    defaults.setValue(QStringLiteral("Pinwharf.location.latitude"), 39.9042);
    defaults.setValue(QStringLiteral("Pinwharf.location.longitude"), 116.4074);
    // Counts how often a source is made, not how often one is asked: with a typed-in position the
    // factory is not even called.
    int made = 0;
    OpenMeteoHomeWeatherService& weather = rig.start([&made](QObject*) -> QGeoPositionInfoSource* {
        ++made;
        return nullptr;
    });
    EXPECT_EQ(made, 0);
    ASSERT_EQ(rig.requestCount(), 1);
    // Two decimals are kept even when the last is zero: 39.9042 is sent as 39.90.
    EXPECT_TRUE(rig.server.requests().first().query.startsWith(QStringLiteral("latitude=39.90&longitude=116.41&")));
    EXPECT_TRUE(weather.summary().has_value());
}

TEST_F(HomeWeatherServiceTest, FahrenheitWhereTheLanguagePrefersItWhileTheRequestAsksForCelsius)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    AppLanguage::save(QStringLiteral("en"));
    OpenMeteoHomeWeatherService& weather = rig.startInShanghai();
    // Restored before the first ASSERT, which would leave the test early. The line expected below
    // is still English with °F because its text was composed during the fetch, unlike an error
    // message, which follows the language.
    AppLanguage::save(QStringLiteral("system"));
    QLocale::setDefault(saved);
    ASSERT_EQ(rig.requestCount(), 1);
    EXPECT_EQ(rig.server.requests().first().query, kShanghaiQuery);
    // 21.4 °C is 21.4 × 9 / 5 + 32 = 70.52, shown as 71.
    EXPECT_EQ(weather.summary(), QStringLiteral("☀️ Clear 71°F"));
    EXPECT_EQ(weather.accessibilitySummary(), QStringLiteral("Current weather: Clear, 71°F"));
}

} // namespace
