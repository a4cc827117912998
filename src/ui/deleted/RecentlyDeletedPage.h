#pragma once

class QWidget;

namespace pinwharf {

struct RootPageContext;

/// The page of the recently-deleted tab: a `RecentlyDeletedNotesView` over the window's note store, toasts
/// and clock.
[[nodiscard]] QWidget* buildRecentlyDeletedPage(const RootPageContext& context);

} // namespace pinwharf
