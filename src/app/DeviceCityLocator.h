#pragma once

#include "platform/LocationProvider.h"
#include "platform/ReverseGeocoder.h"
#include "platform/Timing.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcorotask.h>

#include <expected>
#include <memory>
#include <variant>

namespace pinwharf {

enum class DeviceCityLocationError { permissionDenied, unavailable, cityNotFound, requestInProgress };

/// The message shown as is (not looked up): "没有定位权限，可以在系统设置中允许后重试。", …
[[nodiscard]] QString deviceCityLocationMessage(DeviceCityLocationError error);

/// The locator's own errors, or the position source's or the geocoder's failure passed on unchanged.
using DeviceCityFailure = std::variant<DeviceCityLocationError, LocationError, GeocodingError>;
using DeviceCityResult = std::expected<QString, DeviceCityFailure>;

/// The name of the city this computer is in, answered once per lookup.
///
/// The city typed in by hand ("Pinwharf.location.city") answers at once and overrides the position. Otherwise
/// the lookup takes one fix and reverse-geocodes it: the place's locality, else its administrative area, else its
/// country; no place, or none of the three, ends with `cityNotFound`. A lookup while another is pending fails
/// with `requestInProgress`; late or repeated answers of the position source or the geocoder change nothing.
class DeviceCityLocator : public QObject {
    Q_OBJECT
public:
    struct Environment {
        /// Default: a provider of the locator's own over the standard defaults.
        LocationProvider* location = nullptr;
        /// Default: the local database's.
        ReverseGeocoder* geocoder = nullptr;
    };

    DeviceCityLocator();
    explicit DeviceCityLocator(Environment environment, QObject* parent = nullptr);
    ~DeviceCityLocator() override;

    /// The one locator of the process, made on first use (GUI thread).
    [[nodiscard]] static DeviceCityLocator& shared();

    [[nodiscard]] QCoro::Task<DeviceCityResult> locateCity();
    [[nodiscard]] bool isLocating() const { return m_pending != nullptr; }

Q_SIGNALS:
    void isLocatingChanged(bool locating);

private:
    struct Pending {
        std::optional<DeviceCityResult> result;
        AsyncEvent done;
    };
    /// Ends the pending lookup; does nothing when none is pending.
    void finish(DeviceCityResult result);
    void handleAuthorization(LocationAuthorization status);
    void handleLocation(GeoCoordinate coordinate);
    QCoro::Task<void> geocode(GeoCoordinate coordinate);

    LocationProvider* m_location;
    std::unique_ptr<ReverseGeocoder> m_ownGeocoder;
    ReverseGeocoder* m_geocoder;
    std::shared_ptr<Pending> m_pending;
};

} // namespace pinwharf
