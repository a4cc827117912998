#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// The ten pages of the main window, in declaration order (switches use it; the sidebar has its own order).
enum class AppTab { today, schedule, reminders, notes, memory, clipboard, graph, collections, recentlyDeleted, settings };

[[nodiscard]] const QList<AppTab>& allAppTabs();
[[nodiscard]] QString rawValue(AppTab tab);
/// Exact and case-sensitive: "Notes" gives none.
[[nodiscard]] std::optional<AppTab> appTabFromRawValue(QStringView raw);
/// The untranslated Chinese title ("今日"); `title` looks it up in the app language on every call.
[[nodiscard]] QString titleKey(AppTab tab);
[[nodiscard]] QString title(AppTab tab);
/// The design's symbol name ("sun.max").
[[nodiscard]] QString symbol(AppTab tab);

} // namespace pinwharf
