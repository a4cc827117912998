// The device city locator and the location provider underneath it.

#include "WeatherTestSupport.h"

#include "app/DeviceCityLocator.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

class DeviceCityLocatorTest : public ::testing::Test {
protected:
    DeviceCityLocator& make(std::function<QGeoPositionInfoSource*(QObject*)> makeSource)
    {
        location = std::make_unique<LocationProvider>(
            LocationProvider::Environment{.defaults = &defaults, .makeSource = std::move(makeSource)});
        locator = std::make_unique<DeviceCityLocator>(DeviceCityLocator::Environment{.location = location.get()});
        QObject::connect(locator.get(), &DeviceCityLocator::isLocatingChanged,
                         [this](bool locating) { locatingChanges.append(locating); });
        QCoreApplication::processEvents();
        return *locator;
    }

    IsolatedHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/city-defaults.json")};
    std::unique_ptr<LocationProvider> location;
    std::unique_ptr<DeviceCityLocator> locator;
    QList<bool> locatingChanges;
    int fixes = 0;
};

TEST_F(DeviceCityLocatorTest, ATypedInCityAnswersAtOnce)
{
    defaults.setValue(QStringLiteral("Pinwharf.location.city"), QStringLiteral("上海"));
    DeviceCityLocator& cities = make(nmeaSource(nmeaLog(31.2304, 121.4737), &fixes));
    EXPECT_EQ(runTask(cities.locateCity()), DeviceCityResult(QStringLiteral("上海")));
    EXPECT_EQ(fixes, 0);
    EXPECT_FALSE(cities.isLocating());
}

TEST_F(DeviceCityLocatorTest, AFixWithoutAGeocoderEndsWithCityNotFoundOnce)
{
    DeviceCityLocator& cities = make(nmeaSource(nmeaLog(31.2304, 121.4737), &fixes));
    std::optional<DeviceCityResult> first;
    detach([](DeviceCityLocator& l, std::optional<DeviceCityResult>& out) -> QCoro::Task<void> {
        out = co_await l.locateCity();
    }(cities, first));
    EXPECT_TRUE(cities.isLocating());
    // One lookup at a time.
    EXPECT_EQ(runTask(cities.locateCity()),
              DeviceCityResult(std::unexpected(DeviceCityLocationError::requestInProgress)));
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, DeviceCityResult(std::unexpected(DeviceCityLocationError::cityNotFound)));
    EXPECT_EQ(fixes, 1);
    EXPECT_EQ(locatingChanges, QList<bool>({true, false}));
    // A late fix of the position source answers nobody.
    location->requestLocation();
    ASSERT_TRUE(waitUntil([&] { return !location->isLocating(); }));
    EXPECT_EQ(locatingChanges, QList<bool>({true, false}));
}

TEST_F(DeviceCityLocatorTest, RefusedOrMissingPositionsEndWithTheirErrors)
{
    DeviceCityLocator& refused = make([this](QObject* parent) { return new RefusingSource(&fixes, parent); });
    EXPECT_EQ(runTask(refused.locateCity()),
              DeviceCityResult(std::unexpected(DeviceCityLocationError::permissionDenied)));
    // Known to be refused now: no fix is asked for again.
    EXPECT_EQ(runTask(refused.locateCity()),
              DeviceCityResult(std::unexpected(DeviceCityLocationError::permissionDenied)));
    EXPECT_EQ(fixes, 1);
    EXPECT_FALSE(refused.isLocating());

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
    LocationProvider provider({.defaults = &defaults, .makeSource = [](QObject*) { return nullptr; }});
    QList<LocationAuthorization> reports;
    QObject::connect(&provider, &LocationProvider::authorizationChanged,
                     [&](LocationAuthorization status) { reports.append(status); });
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, QList<LocationAuthorization>{LocationAuthorization::unavailable});

    const QString lat = QStringLiteral("Pinwharf.location.latitude");
    const QString lon = QStringLiteral("Pinwharf.location.longitude");
    const std::tuple<QVariant, QVariant, bool> cases[] = {
        {90.0, -180.0, true},  {qint64(31), qint64(121), true}, {90.5, 0.0, false},
        {0.0, 180.01, false},  {QStringLiteral("31.2"), 121.4, false}, {31.2, QVariant(), false},
    };
    for (const auto& [latitude, longitude, manual] : cases) {
        SCOPED_TRACE(latitude.toString().toStdString() + " " + longitude.toString().toStdString());
        defaults.setValue(lat, latitude);
        defaults.setValue(lon, longitude);
        EXPECT_EQ(provider.manualLocation().has_value(), manual);
        EXPECT_EQ(provider.authorization(),
                  manual ? LocationAuthorization::authorized : LocationAuthorization::unavailable);
    }
    // Setting or removing the typed-in location is reported as a change of the access.
    reports.clear();
    defaults.setValue(lat, 1.0);
    defaults.setValue(lon, 2.0);
    defaults.removeValue(lat);
    EXPECT_EQ(reports, QList<LocationAuthorization>({LocationAuthorization::authorized,
                                                    LocationAuthorization::unavailable}));

    defaults.setValue(QStringLiteral("Pinwharf.location.city"), QStringLiteral("  "));
    EXPECT_EQ(provider.manualCity(), std::nullopt);
}

TEST(LocationProvider, OpensGnomeLocationSettingsWhenItIsThere)
{
    QTemporaryDir bin;
    const QString marker = bin.filePath(QStringLiteral("args"));
    const QString script = bin.filePath(QStringLiteral("gnome-control-center"));
    writeFile(script, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedPath = qgetenv("PATH");

    qputenv("PATH", QFile::encodeName(bin.path()));
    EXPECT_TRUE(LocationProvider::openLocationSettings());
    EXPECT_TRUE(waitUntil([&] { return QFile(marker).size() > 0; }, 5000));
    QFile args(marker);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().trimmed(), QByteArray("location"));

    qputenv("PATH", QFile::encodeName(bin.filePath(QStringLiteral("none"))));
    EXPECT_FALSE(LocationProvider::openLocationSettings());
    qputenv("PATH", savedPath);
}

} // namespace
