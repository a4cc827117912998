#pragma once

namespace pinwharf {

/// Qt's AT-SPI bridge (Qt 6.4) tells a screen reader an action's name, its description and the list of actions,
/// but has no answer to "GetLocalizedName" of the Action interface, which screen readers ask for how to read an
/// action out: each such call gets an error, for Qt's own actions and ours alike. This answers it with the
/// action's `localizedActionName` and hands every other call to Qt's bridge. Called once, where the app first
/// adds actions; it takes effect once Qt's bridge serves on the accessibility bus (at once, or when a screen
/// reader turns accessibility on).
void serveLocalizedActionNames();

} // namespace pinwharf
