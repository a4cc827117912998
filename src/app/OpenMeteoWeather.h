#pragma once

#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/LocationProvider.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>

#include <qcorotask.h>

#include <expected>
#include <optional>

namespace pinwharf {

/// The weather as the home line names it; Open-Meteo's WMO codes map onto it.
enum class HomeWeatherCondition {
    clear,
    mainlyClear,
    partlyCloudy,
    overcast,
    fog,
    drizzle,
    rain,
    snow,
    rainShowers,
    snowShowers,
    thunderstorm,
    other,
};

/// 0 → clear, 45 and 48 → fog, 95, 96 and 99 → thunderstorm, …; every code outside the table (4, 100, −1)
/// → other.
[[nodiscard]] HomeWeatherCondition homeWeatherCondition(qint64 weatherCode);
/// The emoji with its variation selector: "☀️" for clear, "🌡️" for other.
[[nodiscard]] QString homeWeatherSymbol(HomeWeatherCondition condition);
/// The Chinese text ("晴", "天气"), the key of its translations.
[[nodiscard]] QString homeWeatherTitleKey(HomeWeatherCondition condition);

/// What the home line needs of Open-Meteo's answer.
struct CurrentWeather {
    double temperature = 0;
    qint64 weatherCode = 0;
    friend bool operator==(const CurrentWeather&, const CurrentWeather&) = default;
};

/// {"current": {"temperature_2m": 21.4, "weather_code": 0, …}, …}: both fields required, the temperature a
/// number, the code an exact integer; other members ignored.
[[nodiscard]] Decoded<CurrentWeather> decodeCurrentWeather(const QByteArray& body);

inline constexpr char kDefaultWeatherHost[] = "api.open-meteo.com";

/// The https origin of the weather service from the "Pinwharf.homeWeather.host" setting: "host", "host:port" or
/// "https://host[:port]" with nothing after it. Anything else (none, "http://…", a path, user info) gives
/// https://api.open-meteo.com.
[[nodiscard]] QUrl weatherServiceOrigin(const std::optional<QString>& hostSetting);

/// origin + "/v1/forecast?latitude=31.23&longitude=121.47&current=temperature_2m,weather_code
/// &temperature_unit=celsius&forecast_days=1": two decimals in the C locale, so only the rounded position leaves.
[[nodiscard]] QUrl currentWeatherUrl(const QUrl& origin, GeoCoordinate coordinate);

/// "21°C" in zh-Hans, "70°F" in en-US: ICU's unit formatter for the usage "weather", no fraction digits.
[[nodiscard]] QString formatTemperature(double celsius, const QString& localeIdentifier);

enum class HomeWeatherError {
    /// Not an HTTP answer with a status from 200 to 299.
    invalidResponse,
    /// No answer: the connection, TLS or the timeout failed, or the request was cancelled.
    transport,
    /// A 2xx answer that is not the expected JSON, or over the size limit.
    undecodable,
};

/// One GET of `url` (no cookies, no cache, no redirects, TLS verified with `ssl`), 15 s on `clock`;
/// cancelling `token` aborts it.
[[nodiscard]] QCoro::Task<std::expected<CurrentWeather, HomeWeatherError>>
fetchCurrentWeather(QUrl url, QSslConfiguration ssl, Clock& clock, CancellationToken token);

} // namespace pinwharf
