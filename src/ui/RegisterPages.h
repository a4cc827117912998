#pragma once

namespace pinwharf {

/// Registers the builder of every page the main window can show (see `registerRootPage`). Called once,
/// before any window is built: by the app's entry and by the screenshot path.
void registerAllPages();

} // namespace pinwharf
