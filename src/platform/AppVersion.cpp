/*
 * Builds the version text from two strings set at configure time, each of which may be missing.
 */
#include "platform/AppVersion.h"

#include "AppVersionConfig.h"

namespace pinwharf {

namespace {
std::optional<QString> configuredVersionPart(const char* text)
{
    const QString value = QString::fromUtf8(text);
    // An empty setting counts as absent, which lets versionText put in its fallback.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}
} // namespace

std::optional<QString> appShortVersion() { return configuredVersionPart(kConfiguredShortVersion); }
std::optional<QString> appBuildNumber() { return configuredVersionPart(kConfiguredBuildNumber); }

QString versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build)
{
    // Each part falls back by itself: no short version with build "41" gives "1.2 (41)".
    return shortVersion.value_or(QStringLiteral("1.2")) + QStringLiteral(" (") + build.value_or(QStringLiteral("2"))
        + QLatin1Char(')');
}

QString versionText() { return versionText(appShortVersion(), appBuildNumber()); }

} // namespace pinwharf
