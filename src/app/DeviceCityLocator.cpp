#include "app/DeviceCityLocator.h"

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

DeviceCityLocator::DeviceCityLocator(Environment environment, QObject* parent)
    : QObject(parent), m_location(environment.location ? environment.location : new LocationProvider(LocationProvider::Environment{}, this))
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
    if (std::optional<QString> city = m_location->manualCity())
        co_return *city;
    const auto pending = std::make_shared<Pending>();
    m_pending = pending;
    Q_EMIT isLocatingChanged(true);
    handleAuthorization(m_location->authorization());
    co_await pending->done;
    co_return *pending->result;
}

void DeviceCityLocator::finish(DeviceCityResult result)
{
    const std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr);
    if (!pending)
        return;
    pending->result = std::move(result);
    Q_EMIT isLocatingChanged(false);
    pending->done.set();
}

void DeviceCityLocator::handleAuthorization(LocationAuthorization status)
{
    if (!m_pending)
        return;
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

void DeviceCityLocator::handleLocation(GeoCoordinate)
{
    // Turning a position into a city needs a reverse geocoder, which this platform lacks: only a city typed in
    // by hand names it.
    if (std::optional<QString> city = m_location->manualCity())
        finish(*city);
    else
        finish(std::unexpected(DeviceCityLocationError::cityNotFound));
}

} // namespace pinwharf
