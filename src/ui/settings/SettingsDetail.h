#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The detail pages of the settings, each shown in its own sheet. The raw value is the page's title (a text
/// key) and its identity.
enum class SettingsDetail {
    homeDisplay,
    quickCapture,
    notifications,
    ai,
    agentAccess,
    dataTransfer,
    feedback,
    privacy,
    releaseNotes,
};

[[nodiscard]] const QList<SettingsDetail>& allSettingsDetails();
/// "首页显示", "快速收集", … (not looked up).
[[nodiscard]] QString rawValue(SettingsDetail detail);
/// None for any text that is not a raw value.
[[nodiscard]] std::optional<SettingsDetail> settingsDetailFromRawValue(QStringView raw);
/// The case name used on the command line: "homeDisplay", "releaseNotes", …
[[nodiscard]] QString identifier(SettingsDetail detail);
[[nodiscard]] std::optional<SettingsDetail> settingsDetailFromIdentifier(QStringView identifier);

/// Every sheet is this wide; its height depends on the page.
inline constexpr int kSettingsSheetWidth = 560;
[[nodiscard]] int settingsSheetHeight(SettingsDetail detail);

} // namespace pinwharf
