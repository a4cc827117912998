#pragma once

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

class UserDefaults;

/// The app group shared by the app and the tools that drop files into its container (share inbox, agents).
/// One constant: the container folder and the group's defaults file are named after it.
[[nodiscard]] QString appGroupIdentifier();

/// $XDG_DATA_HOME/<app group identifier> (no trailing slash); none when the platform gives no data location.
/// Not created here.
[[nodiscard]] std::optional<QString> appGroupContainerURL();

/// The app group's defaults: <container>/Preferences/<app group identifier>.json, shared by every process of the
/// group. None without a container.
[[nodiscard]] UserDefaults* sharedGroupDefaults();

/// Tests only: false makes `appGroupContainerURL` give none, as on a system without the container.
void setAppGroupContainerAvailableForTesting(bool available);

} // namespace pinwharf
