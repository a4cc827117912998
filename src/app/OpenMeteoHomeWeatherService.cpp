/*
 * Carries the home weather from the switch to the finished line: a refresh asks for a position,
 * the position signal starts a cancellable request, and its answer is formatted, cached and
 * announced through `changed()`. The summary, error key, loading flag and current token are shared
 * by these steps, and a new request first cancels the one before it. The switch and the last
 * result live in the defaults, so construction can restore the line before anything is fetched.
 */
#include "app/OpenMeteoHomeWeatherService.h"

#include "app/SettingKey.h"
#include "platform/AppLanguage.h"
#include "platform/LocationProvider.h"
#include "platform/Placeholders.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>

namespace pinwharf {

namespace {

const QString kSummaryKey = QStringLiteral("Pinwharf.homeWeather.summary");
const QString kAccessibilityKey = QStringLiteral("Pinwharf.homeWeather.accessibility");
const QString kUpdatedAtKey = QStringLiteral("Pinwharf.homeWeather.updatedAt");
const QString kProviderKey = QStringLiteral("Pinwharf.homeWeather.provider");
const QString kHostKey = QStringLiteral("Pinwharf.homeWeather.host");
const QString kProvider = QStringLiteral("open-meteo-v1");
const QString kDeniedText = QStringLiteral("位置权限已关闭");
const QString kUnknownText = QStringLiteral("暂时不知道你那里的天气呢");

} // namespace

HomeWeatherService& HomeWeatherService::shared()
{
    static HomeWeatherService* service = [] {
        auto* made = new OpenMeteoHomeWeatherService();
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *service;
}

OpenMeteoHomeWeatherService::OpenMeteoHomeWeatherService() : OpenMeteoHomeWeatherService(Environment{}) {}

// The default provider is built from `m_defaults`, which works because that member is declared,
// and so initialised, first. That provider is a child of the service; pointers passed in stay the
// caller's and must remain valid as long as the service.
OpenMeteoHomeWeatherService::OpenMeteoHomeWeatherService(Environment environment, QObject* parent)
    : HomeWeatherService(parent)
    , m_defaults(environment.defaults ? environment.defaults : &UserDefaults::standard())
    , m_clock(environment.clock ? environment.clock : &Clock::shared())
    , m_location(environment.location ? environment.location
                                      : new LocationProvider({.defaults = m_defaults}, this))
    , m_ssl(environment.ssl.value_or(QSslConfiguration::defaultConfiguration()))
{
    // A missing provider entry counts as a mismatch as well.
    if (m_defaults->stringValue(kProviderKey) == kProvider) {
        m_summary = m_defaults->stringValue(kSummaryKey);
        m_accessibilitySummary = m_defaults->stringValue(kAccessibilityKey);
        m_lastRefreshDate = m_defaults->dateValue(kUpdatedAtKey);
    } else {
        // Never show a line of another source or format.
        for (const QString& key : {kSummaryKey, kAccessibilityKey, kUpdatedAtKey})
            m_defaults->removeValue(key);
    }

    connect(m_location, &LocationProvider::authorizationChanged, this, [this](LocationAuthorization status) {
        Q_EMIT changed();
        // Forced, because a recent cached line would otherwise stop the fetch. `refresh` still
        // checks the switch.
        if (status == LocationAuthorization::authorized)
            refresh(true);
    });
    connect(m_location, &LocationProvider::located, this, &OpenMeteoHomeWeatherService::handleLocation);
    connect(m_location, &LocationProvider::failed, this, [this] { finishLoading(kUnknownText); });
}

OpenMeteoHomeWeatherService::~OpenMeteoHomeWeatherService()
{
    cancelRequest();
}

bool OpenMeteoHomeWeatherService::isEnabled() const
{
    return readBoolSetting(*m_defaults, QString::fromLatin1(SettingKeys::homeWeatherEnabled));
}

bool OpenMeteoHomeWeatherService::isLocationAccessDenied() const
{
    return m_location->isAccessDenied();
}

void OpenMeteoHomeWeatherService::openLocationSettings()
{
    LocationProvider::openLocationSettings();
}

void OpenMeteoHomeWeatherService::refresh(bool force)
{
    if (!isEnabled()) {
        cancelRequest();
        // Signals only if a load was under way, so repeated refreshes with the switch off stay
        // silent.
        if (std::exchange(m_loading, false))
            Q_EMIT changed();
        return;
    }
    // A result 1799 seconds old is kept and one of exactly 1800 is fetched again. A date without a
    // summary does not count as a result.
    if (!force && m_lastRefreshDate && m_clock->now().secondsSince(*m_lastRefreshDate) < kRefreshIntervalSeconds
        && m_summary)
        return;

    m_errorKey.reset();
    switch (m_location->authorization()) {
    case LocationAuthorization::denied:
        m_errorKey = kDeniedText;
        break;
    case LocationAuthorization::authorized:
        // Set before the request: if the provider answered within the call, setting it afterwards
        // would undo the finished state.
        m_loading = true;
        m_location->requestLocation();
        break;
    case LocationAuthorization::unavailable:
        m_errorKey = kUnknownText;
        break;
    }
    Q_EMIT changed();
}

void OpenMeteoHomeWeatherService::setEnabled(bool on)
{
    // Stored first because `refresh` reads the switch back from the defaults; the other way round
    // it would take its switched-off branch.
    m_defaults->setValue(QString::fromLatin1(SettingKeys::homeWeatherEnabled), on);
    if (on) {
        refresh(true);
        return;
    }
    cancelRequest();
    m_loading = false;
    m_errorKey.reset();
    Q_EMIT changed();
}

void OpenMeteoHomeWeatherService::handleLocation(GeoCoordinate coordinate)
{
    cancelRequest();
    // A fix that lands after the switch went off sends nothing.
    if (!isEnabled()) {
        if (std::exchange(m_loading, false))
            Q_EMIT changed();
        return;
    }
    CancellationToken token;
    // Stored before the start, since the coroutine runs at once up to its first suspension and
    // clears `m_request` when it ends.
    m_request = token;
    detach(runRequest(coordinate, token));
}

void OpenMeteoHomeWeatherService::cancelRequest()
{
    if (m_request)
        m_request->cancel();
    m_request.reset();
}

QCoro::Task<void> OpenMeteoHomeWeatherService::runRequest(GeoCoordinate coordinate, CancellationToken token)
{
    QPointer<OpenMeteoHomeWeatherService> self(this);
    const QUrl url = currentWeatherUrl(weatherServiceOrigin(m_defaults->stringValue(kHostKey)), coordinate);
    const std::expected<CurrentWeather, HomeWeatherError> result =
        co_await fetchCurrentWeather(url, m_ssl, *m_clock, token);
    // The service may have been destroyed during the wait, so this comes before any member is
    // touched. A cancelled request must also leave `m_request` alone, as it may already hold its
    // successor.
    if (!self || token.isCancelled())
        co_return;
    m_request.reset();
    if (!result) {
        finishLoading(kUnknownText);
        co_return;
    }
    applyWeather(*result);
}

void OpenMeteoHomeWeatherService::applyWeather(const CurrentWeather& weather)
{
    // The line is translated and formatted now and kept as text, so unlike the error key it stays
    // in this language until the next fetch. 21.4 with code 0 gives "☀️ 晴 21°C" in zh-Hans.
    const QString temperature = formatTemperature(weather.temperature, AppLanguage::current().localeIdentifier());
    const HomeWeatherCondition condition = homeWeatherCondition(weather.weatherCode);
    const QString title = L(homeWeatherTitleKey(condition));
    m_summary = homeWeatherSymbol(condition) + u' ' + title + u' ' + temperature;
    m_accessibilitySummary = fillPlaceholders(L(QStringLiteral("当前天气：%@，%@")), {title, temperature});
    m_lastRefreshDate = m_clock->now();
    m_defaults->setValue(kSummaryKey, *m_summary);
    m_defaults->setValue(kAccessibilityKey, *m_accessibilitySummary);
    m_defaults->setValue(kUpdatedAtKey, QVariant::fromValue(*m_lastRefreshDate));
    // Construction accepts the three values above only with this marker beside them.
    m_defaults->setValue(kProviderKey, kProvider);
    m_loading = false;
    m_errorKey.reset();
    Q_EMIT changed();
}

void OpenMeteoHomeWeatherService::finishLoading(const QString& failureKey)
{
    m_loading = false;
    // With a line already shown, the failure stays silent. `m_lastRefreshDate` is not moved, so a
    // failed attempt does not count as a recent result.
    if (!m_summary)
        m_errorKey = failureKey;
    Q_EMIT changed();
}

} // namespace pinwharf
