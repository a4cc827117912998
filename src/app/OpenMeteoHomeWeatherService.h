#pragma once

#include "app/HomeWeatherService.h"
#include "app/OpenMeteoWeather.h"
#include "platform/AppLanguage.h"
#include "platform/Clock.h"
#include "platform/Date.h"

#include <QtCore/QPointer>
#include <QtNetwork/QSslConfiguration>

#include <optional>

namespace pinwharf {

class LocationProvider;
class UserDefaults;

/// The home line's weather: one position fix, then Open-Meteo's current temperature and weather code for the
/// position rounded to two decimals, published as "☀️ 晴 21°C" with a spoken form, and cached in the standard
/// defaults so the next start shows it at once. A result younger than 30 minutes is not fetched again unless
/// forced. Failures never replace a weather line; the error text only shows while there is none.
///
/// Keys: "Pinwharf.homeWeather.enabled" (the switch), the cache "….summary", "….accessibility", "….updatedAt"
/// (a date), "….provider" ("open-meteo-v1"; a cache of any other provider is dropped at construction), and
/// "Pinwharf.homeWeather.host" (the service's https host, default api.open-meteo.com).
class OpenMeteoHomeWeatherService final : public HomeWeatherService {
    Q_OBJECT
public:
    static constexpr double kRefreshIntervalSeconds = 1800;

    struct Environment {
        /// Default: the standard defaults.
        UserDefaults* defaults = nullptr;
        /// Default: the shared clock.
        Clock* clock = nullptr;
        /// Default: a provider of the service's own over the same defaults.
        LocationProvider* location = nullptr;
        /// Default: the system's CAs. Verification stays on either way.
        std::optional<QSslConfiguration> ssl;
    };

    OpenMeteoHomeWeatherService();
    explicit OpenMeteoHomeWeatherService(Environment environment, QObject* parent = nullptr);
    ~OpenMeteoHomeWeatherService() override;

    void setEnabled(bool on) override;
    [[nodiscard]] bool isLocationAccessDenied() const override;
    [[nodiscard]] std::optional<QString> errorMessage() const override
    {
        return m_errorKey ? std::optional<QString>(L(*m_errorKey)) : std::nullopt;
    }
    void openLocationSettings() override;
    [[nodiscard]] std::optional<QString> summary() const override { return m_summary; }
    [[nodiscard]] std::optional<QString> accessibilitySummary() const override { return m_accessibilitySummary; }
    void refresh(bool force) override;

    /// From the position request until the weather request ends.
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] std::optional<Date> lastRefreshDate() const { return m_lastRefreshDate; }
    [[nodiscard]] LocationProvider& location() const { return *m_location; }

private:
    [[nodiscard]] bool isEnabled() const;
    void handleLocation(GeoCoordinate coordinate);
    void cancelRequest();
    void applyWeather(const CurrentWeather& weather);
    void finishLoading(const QString& failureKey);
    QCoro::Task<void> runRequest(GeoCoordinate coordinate, CancellationToken token);

    UserDefaults* m_defaults;
    Clock* m_clock;
    LocationProvider* m_location;
    QSslConfiguration m_ssl;
    std::optional<QString> m_summary;
    std::optional<QString> m_accessibilitySummary;
    /// Looked up when read, so the message follows a language switch.
    std::optional<QString> m_errorKey;
    std::optional<Date> m_lastRefreshDate;
    bool m_loading = false;
    std::optional<CancellationToken> m_request;
};

} // namespace pinwharf
