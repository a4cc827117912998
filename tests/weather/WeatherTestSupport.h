#pragma once

#include "ai/AITestSupport.h"
#include "app/OpenMeteoHomeWeatherService.h"
#include "platform/Clock.h"
#include "platform/LocationProvider.h"
#include "platform/UserDefaults.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtPositioning/QNmeaPositionInfoSource>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace pinwharf::test {

/// "3113.8240,N" for 31.2304: degrees and decimal minutes, then the hemisphere.
inline QByteArray nmeaAngle(double value, int degreeDigits, char positive, char negative)
{
    const double magnitude = std::abs(value);
    const int degrees = int(magnitude);
    return QByteArray::number(degrees).rightJustified(degreeDigits, '0')
           + QByteArray::number((magnitude - degrees) * 60, 'f', 4).rightJustified(7, '0') + ','
           + (value < 0 ? negative : positive);
}

/// `epochs` RMC fixes at one position from 08:30:00, 10 ms apart, so a simulation source answers each request at
/// once. The source plays its log in real time and stops at its end, so the default lasts two minutes: a loaded
/// machine must not run a test past its last fix.
inline QByteArray nmeaLog(double latitude, double longitude, int epochs = 12'000)
{
    const auto two = [](int value) { return QByteArray::number(value).rightJustified(2, '0'); };
    QByteArray log;
    for (int i = 0; i < epochs; ++i) {
        const int centiseconds = (8 * 3600 + 30 * 60) * 100 + i;
        const QByteArray time = two(centiseconds / 360'000) + two(centiseconds / 6000 % 60)
                                + two(centiseconds / 100 % 60) + '.' + two(centiseconds % 100);
        const QByteArray body = "GPRMC," + time + ",A," + nmeaAngle(latitude, 2, 'N', 'S') + ','
                                + nmeaAngle(longitude, 3, 'E', 'W') + ",0.0,0.0,100326,,,A";
        unsigned char sum = 0;
        for (char c : body)
            sum ^= static_cast<unsigned char>(c);
        log += '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
    }
    return log;
}

/// Qt's NMEA simulation source that counts the fixes asked of it.
class CountingNmeaSource final : public QNmeaPositionInfoSource {
public:
    CountingNmeaSource(const QByteArray& log, int* requests, QObject* parent)
        : QNmeaPositionInfoSource(SimulationMode, parent), m_requests(requests)
    {
        auto* device = new QBuffer(this);
        device->setData(log);
        device->open(QIODevice::ReadOnly);
        setDevice(device);
    }
    void requestUpdate(int timeout) override
    {
        if (m_requests)
            ++*m_requests;
        QNmeaPositionInfoSource::requestUpdate(timeout);
    }

private:
    int* m_requests;
};

/// Makes a `CountingNmeaSource` over `log`.
inline std::function<QGeoPositionInfoSource*(QObject*)> nmeaSource(QByteArray log, int* requests = nullptr)
{
    return [log, requests](QObject* parent) { return new CountingNmeaSource(log, requests, parent); };
}

/// A source whose every fix is refused, as GeoClue refuses an app the user did not allow.
class RefusingSource final : public QGeoPositionInfoSource {
public:
    explicit RefusingSource(int* requests, QObject* parent) : QGeoPositionInfoSource(parent), m_requests(requests) {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return AccessError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override
    {
        ++*m_requests;
        Q_EMIT errorOccurred(AccessError);
    }

private:
    int* m_requests;
};

inline QByteArray weatherBody(double temperature, qint64 code)
{
    const QJsonObject current{{QStringLiteral("time"), QStringLiteral("2026-03-10T15:00")},
                              {QStringLiteral("temperature_2m"), temperature},
                              {QStringLiteral("weather_code"), code}};
    return QJsonDocument(QJsonObject{{QStringLiteral("latitude"), 31.25}, {QStringLiteral("current"), current}})
        .toJson(QJsonDocument::Compact);
}

inline const QString kShanghaiQuery = QStringLiteral(
    "latitude=31.23&longitude=121.47&current=temperature_2m,weather_code&temperature_unit=celsius&forecast_days=1");

/// The weather service over a loopback HTTPS forecast service (test CA, verification on), a position source
/// of the test's choice, the test's defaults and clock.
class WeatherRig {
public:
    WeatherRig(UserDefaults& defaults, Clock& clock) : defaults(defaults), clock(clock)
    {
        server.route(QStringLiteral("/v1/forecast"));
        server.setHandler([this](const RecordedRequest&) {
            if (duringRequest)
                duringRequest();
            return LoopbackServer::raw(status, answer);
        });
    }
    ~WeatherRig() { stop(); }

    /// Makes the provider and the service and lets the first report of the location access run.
    OpenMeteoHomeWeatherService& start(std::function<QGeoPositionInfoSource*(QObject*)> makeSource)
    {
        defaults.setValue(QStringLiteral("Pinwharf.homeWeather.host"),
                          QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
        location = std::make_unique<LocationProvider>(
            LocationProvider::Environment{.defaults = &defaults, .makeSource = std::move(makeSource)});
        service = std::make_unique<OpenMeteoHomeWeatherService>(OpenMeteoHomeWeatherService::Environment{
            .defaults = &defaults,
            .clock = &clock,
            .location = location.get(),
            .ssl = TestCertificates::clientConfiguration()});
        settle();
        return *service;
    }
    OpenMeteoHomeWeatherService& startInShanghai() { return start(nmeaSource(nmeaLog(31.2304, 121.4737))); }
    void stop()
    {
        service.reset();
        location.reset();
    }

    /// Lets queued reports, the fix and the request finish.
    void settle()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitUntil([&] { return !service->isLoading() && !location->isLocating(); }, 10000));
        QCoreApplication::processEvents();
    }
    [[nodiscard]] qsizetype requestCount() const { return server.requests().size(); }

    UserDefaults& defaults;
    Clock& clock;
    LoopbackServer server;
    int status = 200;
    QByteArray answer = weatherBody(21.4, 0);
    std::function<void()> duringRequest;
    std::unique_ptr<LocationProvider> location;
    std::unique_ptr<OpenMeteoHomeWeatherService> service;
};

class WeatherFixture : public ::testing::Test {
protected:
    IsolatedHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/weather-defaults.json")};
    ManualClock clock{Date(795'000'000)};
    WeatherRig rig{defaults, clock};
};

} // namespace pinwharf::test
