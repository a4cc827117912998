/*
 * Hands out one weather service for the process, created on first call, whose switch does nothing
 * more than write the setting to the defaults.
 */
#include "app/HomeWeatherService.h"

#include "app/SettingKey.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>

namespace pinwharf {

HomeWeatherService& HomeWeatherService::shared()
{
    static HomeWeatherService* service = [] {
        auto* made = new HomeWeatherStandIn(UserDefaults::standard());
        // The application object owns and deletes it, so `shared()` must not be used after that.
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return *service;
}

HomeWeatherStandIn::HomeWeatherStandIn(UserDefaults& defaults, QObject* parent)
    : HomeWeatherService(parent), m_defaults(defaults)
{
}

void HomeWeatherStandIn::setEnabled(bool on)
{
    m_defaults.setValue(QString::fromLatin1(SettingKeys::homeWeatherEnabled), on);
}

} // namespace pinwharf
