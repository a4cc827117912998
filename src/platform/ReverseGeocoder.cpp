/*
 * Finds the database city nearest to a coordinate, rejects it when it is too far away, and climbs
 * its parents to collect the region and country names. The blocking lookup runs on a thread pool
 * thread under a process-wide lock, and the coroutine awaits its future. A database that cannot be
 * had is an error, while a coordinate with no city near enough is a successful result without a
 * placemark.
 */
#include "platform/ReverseGeocoder.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <libgweather/gweather.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace pinwharf {

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using LocationRef = std::unique_ptr<GWeatherLocation, GObjectUnref>;

// Haversine formula on a sphere, taking degrees. One degree of latitude along a meridian gives 2 *
// 6371 * asin(0.0087265), about 111.2 km, which is already over the 100 km limit.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadiusKm = 6371.0;
    constexpr double kRadians = std::numbers::pi / 180;
    const double dLat = (lat2 - lat1) * kRadians;
    const double dLon = (lon2 - lon1) * kRadians;
    const double a = std::pow(std::sin(dLat / 2), 2)
                     + std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::pow(std::sin(dLon / 2), 2);
    // Rounding can push the root just above 1 for nearly opposite points, where asin would give
    // NaN.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

std::optional<QString> nameOf(GWeatherLocation* location)
{
    const char* name = gweather_location_get_name(location);
    return name ? std::optional(QString::fromUtf8(name)) : std::nullopt;
}

} // namespace

ReverseGeocodeResult LocalReverseGeocoder::lookUp(GeoCoordinate coordinate)
{
    // The world database is one object of the process and not made for concurrent use.
    static std::mutex databaseLock;
    const std::scoped_lock lock(databaseLock);

    const LocationRef world(gweather_location_get_world());
    if (!world)
        return std::unexpected(GeocodingError::unavailable);
    const LocationRef city(gweather_location_find_nearest_city(world.get(), coordinate.latitude, coordinate.longitude));
    if (!city || !gweather_location_has_coords(city.get()))
        return std::nullopt;
    double latitude = 0;
    double longitude = 0;
    gweather_location_get_coords(city.get(), &latitude, &longitude);
    if (greatCircleKm(coordinate.latitude, coordinate.longitude, latitude, longitude) > kMaxCityDistanceKm)
        return std::nullopt;

    Placemark place{.locality = nameOf(city.get())};
    // Each step fetches the next parent before reset releases the location it was asked of. The
    // first ADM1 ancestor with a name gives the region, and the walk ends at the country.
    for (LocationRef parent(gweather_location_get_parent(city.get())); parent;
         parent.reset(gweather_location_get_parent(parent.get()))) {
        const GWeatherLocationLevel level = gweather_location_get_level(parent.get());
        if (level == GWEATHER_LOCATION_ADM1 && !place.administrativeArea)
            place.administrativeArea = nameOf(parent.get());
        else if (level == GWEATHER_LOCATION_COUNTRY) {
            place.country = nameOf(parent.get());
            break;
        }
    }
    return place;
}

QCoro::Task<ReverseGeocodeResult> LocalReverseGeocoder::reverseGeocode(GeoCoordinate coordinate)
{
    // Reading the database maps a file and walks thousands of cities: off the GUI thread.
    QFuture<ReverseGeocodeResult> lookup = QtConcurrent::run([coordinate] { return lookUp(coordinate); });
    ReverseGeocodeResult result = co_await lookup;
    co_return result;
}

} // namespace pinwharf
