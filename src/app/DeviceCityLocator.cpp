/*
 * Answers one city lookup at a time by turning two signal-driven sources, the position and the
 * geocoder, into a single awaited result. `locateCity` parks its caller on a `Pending` record, and
 * the permission, fix and geocoding steps then run one after another until one of them calls
 * `finish`. `m_pending` is the state they share: while it is null, permission changes and fixes
 * are ignored.
 */
#include "app/DeviceCityLocator.h"

#include "platform/Owned.h"

#include <QtCore/QCoreApplication>

namespace pinwharf {

QString deviceCityLocationMessage(DeviceCityLocationError error)
{
    switch (error) {
    case DeviceCityLocationError::permissionDenied: return QStringLiteral("没有定位权限，可以在系统设置中允许后重试。");
    case DeviceCityLocationError::unavailable: return QStringLiteral("暂时无法获取所在城市。");
    case DeviceCityLocationError::cityNotFound: return QStringLiteral("已获得位置，但没有识别出城市。");
    case DeviceCityLocationError::requestInProgress: return QStringLiteral("正在获取所在城市。");
    }
    return {};
}

DeviceCityLocator::DeviceCityLocator() : DeviceCityLocator(Environment{}) {}

// Objects passed in stay the caller's, while a default provider becomes a child of the locator.
// `m_ownGeocoder` must stay declared before `m_geocoder`, whose initialiser reads it.
DeviceCityLocator::DeviceCityLocator(Environment environment, QObject* parent)
    : QObject(parent),
      m_location(environment.location ? environment.location : new LocationProvider(LocationProvider::Environment{}, this)),
      m_ownGeocoder(environment.geocoder ? nullptr : std::make_unique<LocalReverseGeocoder>()),
      m_geocoder(environment.geocoder ? environment.geocoder : m_ownGeocoder.get())
{
    connect(m_location, &LocationProvider::authorizationChanged, this, &DeviceCityLocator::handleAuthorization);
    connect(m_location, &LocationProvider::located, this, &DeviceCityLocator::handleLocation);
    connect(m_location, &LocationProvider::failed, this, [this](LocationError error) { finish(std::unexpected(error)); });
}

DeviceCityLocator::~DeviceCityLocator()
{
    // A caller still waiting gets an answer rather than a coroutine that never resumes.
    if (const std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr)) {
        pending->result = std::unexpected(DeviceCityLocationError::unavailable);
        pending->done.set();
    }
}

DeviceCityLocator& DeviceCityLocator::shared()
{
    static DeviceCityLocator* locator = [] {
        auto* made = new DeviceCityLocator();
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *locator;
}

QCoro::Task<DeviceCityResult> DeviceCityLocator::locateCity()
{
    if (m_pending)
        co_return std::unexpected(DeviceCityLocationError::requestInProgress);
    // This path sets no `m_pending` and emits no `isLocatingChanged`.
    if (std::optional<QString> city = m_location->manualCity())
        co_return *city;
    // The local reference keeps the record alive after `finish` or the destructor clears
    // `m_pending`; past the await only this record is touched, not the locator.
    const auto pending = std::make_shared<Pending>();
    m_pending = pending;
    Q_EMIT isLocatingChanged(true);
    // Must follow the assignment of `m_pending`, without which the call returns at once. A denied
    // status finishes the lookup right here, before the await.
    handleAuthorization(m_location->authorization());
    co_await pending->done;
    co_return *pending->result;
}

void DeviceCityLocator::finish(DeviceCityResult result)
{
    // Cleared before the signal, so `isLocating()` is already false for its receivers and a second
    // answer finds nothing to finish.
    const std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr);
    if (!pending)
        return;
    // Stored before `done` is set, because the resumed caller dereferences it unconditionally.
    pending->result = std::move(result);
    Q_EMIT isLocatingChanged(false);
    pending->done.set();
}

void DeviceCityLocator::handleAuthorization(LocationAuthorization status)
{
    if (!m_pending)
        return;
    // Any other status leaves the lookup pending until `authorizationChanged` brings a new one.
    switch (status) {
    case LocationAuthorization::denied:
        finish(std::unexpected(DeviceCityLocationError::permissionDenied));
        return;
    case LocationAuthorization::authorized:
        m_location->requestLocation();
        return;
    case LocationAuthorization::unavailable:
        finish(std::unexpected(DeviceCityLocationError::unavailable));
        return;
    }
}

void DeviceCityLocator::handleLocation(GeoCoordinate coordinate)
{
    // A fix nobody waits for is not looked up: its answer could only reach a later lookup.
    if (!m_pending)
        return;
    // The city set by hand while the fix was on its way still wins over the position.
    if (std::optional<QString> city = m_location->manualCity())
        finish(*city);
    else
        detach(geocode(coordinate));
}

QCoro::Task<void> DeviceCityLocator::geocode(GeoCoordinate coordinate)
{
    const Owned<DeviceCityLocator> self(this);
    // Identifies the lookup without extending its life: if it ended and another began, the
    // pointers differ and this answer cannot finish the newer one.
    const std::weak_ptr<Pending> asked = m_pending;
    QCoro::Task<ReverseGeocodeResult> lookup = self.wait(m_geocoder->reverseGeocode(coordinate));
    const ReverseGeocodeResult place = co_await std::move(lookup);
    // The lookup that asked may have ended meanwhile (a failure, the locator's end): the answer is then dropped.
    if (asked.lock() != self->m_pending)
        co_return;
    if (!place) {
        self->finish(std::unexpected(place.error()));
        co_return;
    }
    if (const std::optional<Placemark>& found = *place) {
        // Taken as it comes, even empty: the first part the place has.
        for (const std::optional<QString>& name : {found->locality, found->administrativeArea, found->country}) {
            // With no locality but an administrative area "A", the answer is "A"; a locality that
            // is present but empty answers "".
            if (name) {
                self->finish(*name);
                co_return;
            }
        }
    }
    self->finish(std::unexpected(DeviceCityLocationError::cityNotFound));
}

} // namespace pinwharf
