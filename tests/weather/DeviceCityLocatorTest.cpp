// The device city locator and the location provider underneath it.

#include "WeatherTestSupport.h"

#include "app/DeviceCityLocator.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <clocale>
#include <string>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

/// Answers with `answer`, at once or when `release` is set.
class FakeGeocoder final : public ReverseGeocoder {
public:
    // Notes each question before it may suspend, so a test can wait for asked to grow and know
    // that a lookup has reached this stage.
    QCoro::Task<ReverseGeocodeResult> reverseGeocode(GeoCoordinate coordinate) override
    {
        asked.append(coordinate);
        // Copied before the wait, so a held call keeps the answer it was asked under even if a
        // test changes answer in the meantime.
        const ReverseGeocodeResult result = answer;
        if (holds)
            co_await release;
        co_return result;
    }
    // By default the lookup succeeds but finds no place, which is a different result from a
    // geocoder error.
    ReverseGeocodeResult answer = std::optional<Placemark>();
    bool holds = false;
    // One event serves all held calls, so a single set() lets every one of them go on.
    AsyncEvent release;
    QList<GeoCoordinate> asked;
};

class DeviceCityLocatorTest : public ::testing::Test {
protected:
    DeviceCityLocator& make(std::function<QGeoPositionInfoSource*(QObject*)> makeSource,
                            ReverseGeocoder* geocoder = nullptr)
    {
        // Built before the locator, which is handed a raw pointer to it.
        location = std::make_unique<LocationProvider>(
            LocationProvider::Environment{.defaults = &defaults, .makeSource = std::move(makeSource)});
        locator = std::make_unique<DeviceCityLocator>(
            DeviceCityLocator::Environment{.location = location.get(), .geocoder = geocoder ? geocoder : &geocoder_});
        QObject::connect(locator.get(), &DeviceCityLocator::isLocatingChanged,
                         [this](bool locating) { locatingChanges.append(locating); });
        // The provider reports its initial authorization through the event loop; delivering that
        // here keeps it from arriving in the middle of a test.
        QCoreApplication::processEvents();
        return *locator;
    }

    IsolatedHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/city-defaults.json")};
    // Members are destroyed in reverse order, so the locator goes before this provider, and the
    // provider before the defaults it reads.
    std::unique_ptr<LocationProvider> location;
    std::unique_ptr<DeviceCityLocator> locator;
    QList<bool> locatingChanges;
    // Raised by the position source each time it is asked for a fix. It is not reset by make().
    int fixes = 0;
    FakeGeocoder geocoder_;
};

/// Runs one lookup in the background; the answer lands in `out`.
void startLookup(DeviceCityLocator& locator, std::optional<DeviceCityResult>& out)
{
    // The lambda captures nothing, since the coroutine can outlive it. The locator and out are
    // held by reference and must stay alive until the answer lands.
    detach([](DeviceCityLocator& l, std::optional<DeviceCityResult>& result) -> QCoro::Task<void> {
        result = co_await l.locateCity();
    }(locator, out));
}

TEST_F(DeviceCityLocatorTest, ATypedInCityAnswersAtOnce)
{
    defaults.setValue(QStringLiteral("Pinwharf.location.city"), QStringLiteral("上海"));
    // The source could deliver a fix, so a count of zero shows that the typed-in city ended the
    // lookup before any position was asked for.
    DeviceCityLocator& cities = make(nmeaSource(nmeaLog(31.2304, 121.4737), &fixes));
    EXPECT_EQ(runTask(cities.locateCity()), DeviceCityResult(QStringLiteral("上海")));
    EXPECT_EQ(fixes, 0);
    EXPECT_FALSE(cities.isLocating());
}

TEST_F(DeviceCityLocatorTest, TheCityIsTheFirstPartThePlaceHas)
{
    const QString city = QStringLiteral("上海市");
    const QString province = QStringLiteral("浙江省");
    const QString country = QStringLiteral("中国");
    using Expected = DeviceCityResult;
    // City, then province, then country: the first that is set wins, so a place with no city gives
    // 浙江省. A place with no parts and no place at all both become cityNotFound, while a geocoder
    // error is passed on unchanged.
    const std::pair<ReverseGeocodeResult, Expected> cases[] = {
        {Placemark{city, province, country}, Expected(city)},
        {Placemark{std::nullopt, province, country}, Expected(province)},
        {Placemark{std::nullopt, std::nullopt, country}, Expected(country)},
        // Taken as it comes, not trimmed and even when empty.
        {Placemark{QString(), province, country}, Expected(QString())},
        {Placemark{}, Expected(std::unexpected(DeviceCityLocationError::cityNotFound))},
        {std::optional<Placemark>(), Expected(std::unexpected(DeviceCityLocationError::cityNotFound))},
        {std::unexpected(GeocodingError::unavailable), Expected(std::unexpected(GeocodingError::unavailable))},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& [place, expected] = cases[i];
        geocoder_.answer = place;
        // Cleared for each case, so the size check below counts this case's questions alone.
        geocoder_.asked.clear();
        DeviceCityLocator& cities = make(nmeaSource(nmeaLog(31.2304, 121.4737), &fixes));
        std::optional<DeviceCityResult> answer;
        startLookup(cities, answer);
        // The lookup has already run up to its first wait when startLookup() returns, so the flag
        // is set without any events being processed.
        EXPECT_TRUE(cities.isLocating());
        // One lookup at a time.
        EXPECT_EQ(runTask(cities.locateCity()),
                  DeviceCityResult(std::unexpected(DeviceCityLocationError::requestInProgress)));
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, expected);
        // One question only: the refused second lookup neither reached the geocoder nor disturbed
        // the first.
        ASSERT_EQ(geocoder_.asked.size(), 1);
        // The coordinates went through NMEA text, which gives degrees and minutes (31.2304 is 31
        // degrees 13.824 minutes), so they are compared with a tolerance.
        EXPECT_NEAR(geocoder_.asked[0].latitude, 31.2304, 1e-4);
        EXPECT_NEAR(geocoder_.asked[0].longitude, 121.4737, 1e-4);
        EXPECT_FALSE(cities.isLocating());
    }
}

TEST_F(DeviceCityLocatorTest, AnAnswerForALookupThatEndedIsDropped)
{
    geocoder_.holds = true;
    geocoder_.answer = Placemark{QStringLiteral("杭州市")};
    DeviceCityLocator& cities = make(nmeaSource(nmeaLog(30.27, 120.16), &fixes));
    std::optional<DeviceCityResult> first;
    startLookup(cities, first);
    // Once the geocoder has been asked, the fix has arrived and only the place is outstanding,
    // which is the moment this test needs.
    ASSERT_TRUE(waitUntil([&] { return geocoder_.asked.size() == 1; }));
    // The position source fails while the place is looked up: that ends the lookup.
    Q_EMIT location->failed(LocationError::timedOut);
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    // The lookup ends with the position error although the geocoder call is still held.
    EXPECT_EQ(*first, DeviceCityResult(std::unexpected(LocationError::timedOut)));

    // A later lookup gets its own answer, not the first one's.
    geocoder_.answer = Placemark{QStringLiteral("上海市")};
    std::optional<DeviceCityResult> second;
    startLookup(cities, second);
    ASSERT_TRUE(waitUntil([&] { return geocoder_.asked.size() == 2; }));
    // Releases both calls. The first still carries 杭州市, copied when it was asked, and that answer
    // must not end the second lookup.
    geocoder_.release.set();
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(*second, DeviceCityResult(QStringLiteral("上海市")));
    // One true and false pair for each lookup: the late answer adds no change of its own.
    EXPECT_EQ(locatingChanges, QList<bool>({true, false, true, false}));

    // Fixes and granted access while no lookup is pending ask for nothing.
    const int fixesBefore = fixes;
    Q_EMIT location->located(GeoCoordinate{30.27, 120.16});
    Q_EMIT location->authorizationChanged(LocationAuthorization::authorized);
    QCoreApplication::processEvents();
    EXPECT_EQ(geocoder_.asked.size(), 2);
    EXPECT_EQ(fixes, fixesBefore);
    EXPECT_EQ(locatingChanges, QList<bool>({true, false, true, false}));
}

TEST_F(DeviceCityLocatorTest, TheLocalDatabaseNamesTheCityOfAFixOffline)
{
    // The database names places in the language of the process's messages ("上海" on a Chinese desktop): the
    // English names here, whatever the desktop's.
    const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
    // The old name was copied into a string first, because a later setlocale() may overwrite the
    // buffer it returned.
    std::setlocale(LC_MESSAGES, "C");
    // Runs on every way out of the test, and before messages is destroyed, as the guard is
    // declared after it.
    const auto restore = qScopeGuard([&messages] { std::setlocale(LC_MESSAGES, messages.c_str()); });
    LocalReverseGeocoder local;
    DeviceCityLocator& cities = make(nmeaSource(nmeaLog(31.23, 121.47), &fixes), &local);
    EXPECT_EQ(runTask(cities.locateCity()), DeviceCityResult(QStringLiteral("Shanghai")));
    // The static lookup shows all the parts. City and province are both Shanghai here, so the
    // locator's answer above would read the same from either.
    EXPECT_EQ(LocalReverseGeocoder::lookUp({31.23, 121.47}),
              ReverseGeocodeResult(Placemark{QStringLiteral("Shanghai"), QStringLiteral("Shanghai"),
                                             QStringLiteral("China")}));
    // A country without first-level divisions in the database gives none.
    EXPECT_EQ(LocalReverseGeocoder::lookUp({38.72, -9.14}),
              ReverseGeocodeResult(Placemark{QStringLiteral("Lisbon"), std::nullopt, QStringLiteral("Portugal")}));
    // The open Atlantic: the nearest listed town is hundreds of kilometres away.
    EXPECT_EQ(LocalReverseGeocoder::lookUp({30.0, -40.0}), ReverseGeocodeResult(std::optional<Placemark>()));
}

TEST_F(DeviceCityLocatorTest, RefusedOrMissingPositionsEndWithTheirErrors)
{
    DeviceCityLocator& refused = make([this](QObject* parent) { return new RefusingSource(&fixes, parent); });
    // The first lookup has to ask for a fix to learn of the refusal.
    EXPECT_EQ(runTask(refused.locateCity()),
              DeviceCityResult(std::unexpected(DeviceCityLocationError::permissionDenied)));
    // Known to be refused now: no fix is asked for again.
    EXPECT_EQ(runTask(refused.locateCity()),
              DeviceCityResult(std::unexpected(DeviceCityLocationError::permissionDenied)));
    // Two lookups but one request, so the second was answered from the remembered refusal.
    EXPECT_EQ(fixes, 1);
    EXPECT_FALSE(refused.isLocating());

    // Having no position source at all is reported as unavailable, not as a missing permission.
    DeviceCityLocator& sourceless = make([](QObject*) { return nullptr; });
    EXPECT_EQ(runTask(sourceless.locateCity()),
              DeviceCityResult(std::unexpected(DeviceCityLocationError::unavailable)));
    EXPECT_EQ(deviceCityLocationMessage(DeviceCityLocationError::permissionDenied),
              QStringLiteral("没有定位权限，可以在系统设置中允许后重试。"));
}

TEST(LocationProvider, ATypedInLocationCountsOnlyWhenBothNumbersAreInRange)
{
    IsolatedHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/location-defaults.json"));
    // Without a source, authorization depends on the typed-in location alone, so each case below
    // can be read off directly.
    LocationProvider provider({.defaults = &defaults, .makeSource = [](QObject*) { return nullptr; }});
    QList<LocationAuthorization> reports;
    QObject::connect(&provider, &LocationProvider::authorizationChanged,
                     [&](LocationAuthorization status) { reports.append(status); });
    // The slot was connected after the constructor had run, so the first report can be seen only
    // because it is delivered through the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, QList<LocationAuthorization>{LocationAuthorization::unavailable});

    const QString lat = QStringLiteral("Pinwharf.location.latitude");
    const QString lon = QStringLiteral("Pinwharf.location.longitude");
    // The limits themselves count (90 and -180), while 90.5 and 180.01 are out. Integers are
    // accepted, but a string is not, even one that reads as a number, and one missing value rules
    // out the pair.
    const std::tuple<QVariant, QVariant, bool> cases[] = {
        {90.0, -180.0, true},  {qint64(31), qint64(121), true}, {90.5, 0.0, false},
        {0.0, 180.01, false},  {QStringLiteral("31.2"), 121.4, false}, {31.2, QVariant(), false},
    };
    for (const auto& [latitude, longitude, manual] : cases) {
        SCOPED_TRACE(latitude.toString().toStdString() + " " + longitude.toString().toStdString());
        defaults.setValue(lat, latitude);
        defaults.setValue(lon, longitude);
        // Checked only after both values are written, since in between a new latitude stands next
        // to the previous case's longitude.
        EXPECT_EQ(provider.manualLocation().has_value(), manual);
        EXPECT_EQ(provider.authorization(),
                  manual ? LocationAuthorization::authorized : LocationAuthorization::unavailable);
    }
    // Setting or removing the typed-in location is reported as a change of the access.
    reports.clear();
    // The last case left no longitude, so this write alone changes nothing. The longitude
    // completes the pair (authorized) and removing the latitude breaks it (unavailable): three
    // changes, two reports.
    defaults.setValue(lat, 1.0);
    defaults.setValue(lon, 2.0);
    defaults.removeValue(lat);
    EXPECT_EQ(reports, QList<LocationAuthorization>({LocationAuthorization::authorized,
                                                    LocationAuthorization::unavailable}));

    defaults.setValue(QStringLiteral("Pinwharf.location.city"), QStringLiteral("  "));
    // A city of nothing but spaces counts as not typed in.
    EXPECT_EQ(provider.manualCity(), std::nullopt);
}

TEST(LocationProvider, OpensGnomeLocationSettingsWhenItIsThere)
{
    QTemporaryDir bin;
    const QString marker = bin.filePath(QStringLiteral("args"));
    const QString script = bin.filePath(QStringLiteral("gnome-control-center"));
    writeFile(script, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
    // Without the execute permission, a search of PATH would pass the script over.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");

    // PATH holds only this folder, so an installed settings program cannot be started instead. The
    // script still runs, as its shell has an absolute path and echo is built into it.
    qputenv("PATH", QFile::encodeName(bin.path()));
    EXPECT_TRUE(LocationProvider::openLocationSettings());
    // The program runs on its own after the call returns. Waiting for content and not just for the
    // file matters, because the shell creates the file before echo writes to it.
    EXPECT_TRUE(waitUntil([&] { return QFile(marker).size() > 0; }, 5000));
    QFile args(marker);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Trimmed because echo ends its output with a newline.
    EXPECT_EQ(args.readAll().trimmed(), QByteArray("location"));

    // This folder does not exist, so no settings program can be found and the call has to report
    // failure.
    qputenv("PATH", QFile::encodeName(bin.filePath(QStringLiteral("none"))));
    EXPECT_FALSE(LocationProvider::openLocationSettings());
    qputenv("PATH", savedPath);
}

} // namespace
