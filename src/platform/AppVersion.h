#pragma once

#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The running build's version, filled in by CMake: the short version from the project's VERSION, the build
/// from the cache variable PINWHARF_BUILD_NUMBER. Absent when CMake left it empty.
[[nodiscard]] std::optional<QString> appShortVersion();
[[nodiscard]] std::optional<QString> appBuildNumber();

/// "<short> (<build>)", never translated; a missing short version reads "1.2", a missing build "2":
/// ("2.0", "41") → "2.0 (41)", (none, none) → "1.2 (2)".
[[nodiscard]] QString versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
/// The text of the running build.
[[nodiscard]] QString versionText();

} // namespace pinwharf
