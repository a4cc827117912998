#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QGeoPositionInfoSource;

namespace pinwharf {

class UserDefaults;

struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoCoordinate&, const GeoCoordinate&) = default;
};

/// Whether the app may ask for the position. A source that exists counts as authorised: GeoClue's agent asks
/// the user itself at the first request, and a refusal then turns the status to `denied` for this process.
enum class LocationAuthorization { authorized, denied, unavailable };

enum class LocationError {
    accessDenied,
    timedOut,
    /// No source, or the source closed or failed.
    unavailable,
};

/// One position fix at a time, from a location typed in by hand or from the desktop's location service.
///
/// A manual location wins: the standard-defaults numbers "Pinwharf.location.latitude" (−90…90) and
/// "Pinwharf.location.longitude" (−180…180), both present and in range; the fix is then those numbers and the
/// desktop is never asked. Otherwise the fix comes from `QGeoPositionInfoSource::createDefaultSource` (GeoClue 2,
/// with the app's desktop file id so its agent can name the app), made on first need; without a desktop file
/// id no source is made. "Pinwharf.location.city" is the city typed in by hand.
///
/// Answers always arrive after `requestLocation` returns, as `located` or `failed`. `authorizationChanged` is
/// reported once after construction, as location managers do, then on each change: an access error (before
/// its `failed`), or the manual location set or removed.
class LocationProvider : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLatitudeKey = "Pinwharf.location.latitude";
    static constexpr const char* kLongitudeKey = "Pinwharf.location.longitude";
    static constexpr const char* kCityKey = "Pinwharf.location.city";
    static constexpr int kFixTimeoutMs = 30'000;

    struct Environment {
        /// Default: the standard defaults.
        UserDefaults* defaults = nullptr;
        /// Makes the position source (none when there is none); default: the desktop's.
        std::function<QGeoPositionInfoSource*(QObject* parent)> makeSource;
    };

    LocationProvider();
    explicit LocationProvider(Environment environment, QObject* parent = nullptr);
    ~LocationProvider() override;

    [[nodiscard]] LocationAuthorization authorization();
    /// Without making the source: a refused request is the only way to learn of a denial.
    [[nodiscard]] bool isAccessDenied() const;
    /// Asks for one fix; a request while one is running shares its answer.
    void requestLocation();
    [[nodiscard]] bool isLocating() const { return m_locating; }

    /// The typed-in location, when both numbers are set and in range.
    [[nodiscard]] std::optional<GeoCoordinate> manualLocation() const;
    /// The typed-in city, when it holds more than white space.
    [[nodiscard]] std::optional<QString> manualCity() const;

    /// Starts "gnome-control-center location" when that program is on PATH; false when it is not or did not start.
    static bool openLocationSettings();

Q_SIGNALS:
    void authorizationChanged(pinwharf::LocationAuthorization status);
    void located(pinwharf::GeoCoordinate coordinate);
    void failed(pinwharf::LocationError error);

private:
    QGeoPositionInfoSource* source();
    void start();
    void reportAuthorization(bool always);

    Environment m_env;
    QPointer<QGeoPositionInfoSource> m_source;
    bool m_sourceMade = false;
    bool m_denied = false;
    bool m_locating = false;
    LocationAuthorization m_reported = LocationAuthorization::unavailable;
};

} // namespace pinwharf
