/*
 * Answers one position request at a time, preferring numbers stored in the defaults over the
 * desktop's source. A request sets `m_locating` and queues `start`, which emits the stored
 * numbers, fails, or hands over to the source, whose signals then finish the request; whichever
 * path ends it clears `m_locating` before emitting. The authorization status is worked out afresh
 * from the defaults, `m_denied` and the source, and `m_reported` holds the last one sent so that
 * repeats can be left out.
 */
#include "platform/LocationProvider.h"

#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtPositioning/QGeoPositionInfoSource>

#include <cmath>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcLocation, "location")

QGeoPositionInfoSource* makeDesktopSource(QObject* parent)
{
    const QString desktopId = QGuiApplication::desktopFileName();
    if (desktopId.isEmpty())
        return nullptr;
    return QGeoPositionInfoSource::createDefaultSource({{QStringLiteral("desktopId"), desktopId}}, parent);
}

std::optional<double> numberIn(const UserDefaults& defaults, const char* key, double limit)
{
    const std::optional<double> value = defaults.doubleValue(QString::fromLatin1(key));
    // The limit is inclusive: a latitude of 90 passes and 90.5 does not. NaN needs the finiteness
    // test, since it compares false with the limit.
    if (!value || !std::isfinite(*value) || std::abs(*value) > limit)
        return std::nullopt;
    return value;
}

} // namespace

LocationProvider::LocationProvider() : LocationProvider(Environment{}) {}

LocationProvider::LocationProvider(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    if (!m_env.defaults)
        m_env.defaults = &UserDefaults::standard();
    if (!m_env.makeSource)
        m_env.makeSource = makeDesktopSource;
    // With neither number stored, the first one to arrive leaves the status as it was; the second
    // completes the pair and can turn it to `authorized`.
    connect(m_env.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(kLatitudeKey) || key == QLatin1String(kLongitudeKey))
            reportAuthorization(false);
    });
    // Queued so that whoever creates the provider can connect first. Working out the status also
    // makes the source at that point, unless a manual location is set.
    QMetaObject::invokeMethod(this, [this] { reportAuthorization(true); }, Qt::QueuedConnection);
}

LocationProvider::~LocationProvider() = default;

std::optional<GeoCoordinate> LocationProvider::manualLocation() const
{
    const std::optional<double> latitude = numberIn(*m_env.defaults, kLatitudeKey, 90);
    const std::optional<double> longitude = numberIn(*m_env.defaults, kLongitudeKey, 180);
    if (!latitude || !longitude)
        return std::nullopt;
    return GeoCoordinate{*latitude, *longitude};
}

std::optional<QString> LocationProvider::manualCity() const
{
    std::optional<QString> city = m_env.defaults->stringValue(QString::fromLatin1(kCityKey));
    // Tested trimmed but handed back as stored, outer spaces included.
    if (!city || city->trimmed().isEmpty())
        return std::nullopt;
    return city;
}

bool LocationProvider::isAccessDenied() const
{
    return m_denied && !manualLocation();
}

LocationAuthorization LocationProvider::authorization()
{
    if (manualLocation())
        return LocationAuthorization::authorized;
    if (m_denied)
        return LocationAuthorization::denied;
    // `start` relies on a side effect here: `source()` makes the source, so without a manual
    // location `m_source` is set whenever the answer is `authorized`.
    return source() ? LocationAuthorization::authorized : LocationAuthorization::unavailable;
}

void LocationProvider::reportAuthorization(bool always)
{
    const LocationAuthorization status = authorization();
    if (!always && status == m_reported)
        return;
    m_reported = status;
    Q_EMIT authorizationChanged(status);
}

QGeoPositionInfoSource* LocationProvider::source()
{
    // One attempt per provider: a null result is remembered as well and not tried again.
    if (m_sourceMade)
        return m_source;
    m_sourceMade = true;
    m_source = m_env.makeSource(this);
    if (!m_source) {
        qCInfo(lcLocation, "event=no_position_source");
        return nullptr;
    }
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
        // Updates nobody waits for are dropped, such as a fix that arrives after its request timed
        // out.
        if (!m_locating)
            return;
        // Cleared before the signals so that a slot can ask for the next fix at once;
        // `requestLocation` ignores calls while this is set.
        m_locating = false;
        const QGeoCoordinate c = info.coordinate();
        if (!c.isValid()) {
            Q_EMIT failed(LocationError::unavailable);
            return;
        }
        Q_EMIT located(GeoCoordinate{c.latitude(), c.longitude()});
    });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        if (!m_locating || error == QGeoPositionInfoSource::NoError)
            return;
        m_locating = false;
        qCInfo(lcLocation, "event=fix_failure error=%d", int(error));
        if (error == QGeoPositionInfoSource::AccessError) {
            // Stays set for the provider's life, so later requests fail in `start` without asking
            // the source, unless a manual location is stored by then.
            m_denied = true;
            reportAuthorization(false);
            Q_EMIT failed(LocationError::accessDenied);
            return;
        }
        Q_EMIT failed(error == QGeoPositionInfoSource::UpdateTimeoutError ? LocationError::timedOut
                                                                           : LocationError::unavailable);
    });
    return m_source;
}

void LocationProvider::requestLocation()
{
    if (m_locating)
        return;
    m_locating = true;
    // Some sources answer inside their own request call; starting from the event loop keeps every answer after
    // this call.
    QMetaObject::invokeMethod(this, &LocationProvider::start, Qt::QueuedConnection);
}

void LocationProvider::start()
{
    // A late signal from the source may have answered the request since `requestLocation` queued
    // this call.
    if (!m_locating)
        return;
    if (const std::optional<GeoCoordinate> manual = manualLocation()) {
        m_locating = false;
        Q_EMIT located(*manual);
        return;
    }
    switch (authorization()) {
    case LocationAuthorization::authorized:
        m_source->requestUpdate(kFixTimeoutMs);
        return;
    case LocationAuthorization::denied:
        m_locating = false;
        Q_EMIT failed(LocationError::accessDenied);
        return;
    case LocationAuthorization::unavailable:
        m_locating = false;
        Q_EMIT failed(LocationError::unavailable);
        return;
    }
}

bool LocationProvider::openLocationSettings()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {QStringLiteral("location")});
}

} // namespace pinwharf
