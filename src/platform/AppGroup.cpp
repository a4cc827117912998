/*
 * Derives the app group's folder and its defaults file from one identifier. The defaults are found
 * through the container path, so when no container is available they are absent too.
 */
#include "platform/AppGroup.h"

#include "platform/UserDefaults.h"

#include <QtCore/QStandardPaths>

#include <atomic>

namespace pinwharf {

namespace {
// Read anew on each container lookup, so a change shows at the next call; atomic because lookups
// may run on several threads.
std::atomic<bool> g_containerAvailable{true};
}

QString appGroupIdentifier() { return QStringLiteral("group.app.pinwharf"); }

std::optional<QString> appGroupContainerURL()
{
    if (!g_containerAvailable.load())
        return std::nullopt;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    return base + QLatin1Char('/') + appGroupIdentifier();
}

UserDefaults* sharedGroupDefaults()
{
    const auto container = appGroupContainerURL();
    if (!container)
        return nullptr;
    return &UserDefaults::forFile(*container + QStringLiteral("/Preferences/") + appGroupIdentifier()
                                  + QStringLiteral(".json"));
}

void setAppGroupContainerAvailableForTesting(bool available) { g_containerAvailable.store(available); }

} // namespace pinwharf
