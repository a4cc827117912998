#pragma once

#include "platform/LocationProvider.h"

#include <QtCore/QString>

#include <qcorotask.h>

#include <expected>
#include <optional>

namespace pinwharf {

/// A named place around a coordinate; any part may be missing.
struct Placemark {
    std::optional<QString> locality;
    /// The first-level division: a province, state or the like.
    std::optional<QString> administrativeArea;
    std::optional<QString> country;
    friend bool operator==(const Placemark&, const Placemark&) = default;
};

enum class GeocodingError {
    /// The place database could not be read.
    unavailable,
};

/// No placemark when nothing known is near enough to name the coordinate.
using ReverseGeocodeResult = std::expected<std::optional<Placemark>, GeocodingError>;

/// Turns a coordinate into a place. Answers on the calling thread.
class ReverseGeocoder {
public:
    virtual ~ReverseGeocoder() = default;
    [[nodiscard]] virtual QCoro::Task<ReverseGeocodeResult> reverseGeocode(GeoCoordinate coordinate) = 0;
};

/// Reverse geocoding from libgweather's world database, read from disk: no coordinate leaves the computer.
///
/// The database knows cities, not streets or villages: the place is the nearest city it lists, named in the
/// process locale, with the city's first-level division when it has one, and its country. A coordinate whose
/// nearest listed city is farther than `kMaxCityDistanceKm` (open sea, wilderness) names no place rather than
/// a town far off.
class LocalReverseGeocoder final : public ReverseGeocoder {
public:
    static constexpr double kMaxCityDistanceKm = 100;

    [[nodiscard]] QCoro::Task<ReverseGeocodeResult> reverseGeocode(GeoCoordinate coordinate) override;
    /// The lookup itself, blocking; any thread.
    [[nodiscard]] static ReverseGeocodeResult lookUp(GeoCoordinate coordinate);
};

} // namespace pinwharf
