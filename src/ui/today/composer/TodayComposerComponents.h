#pragma once

namespace pinwharf {

struct TodayPageComponents;

/// Fills the today page's composer, reminders and collection-card places with this folder's widgets.
void installTodayComposerComponents(TodayPageComponents& components);

} // namespace pinwharf
