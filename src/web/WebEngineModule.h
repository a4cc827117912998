#pragma once

#include "platform/WebPageLoader.h"

namespace pinwharf {

/// File name of the module holding the Qt WebEngine page loader.
inline constexpr const char* kWebEngineModuleName = "pinwharf-web-engine.so";

/// A page loader from the Qt WebEngine module, loaded (once) by the first call on the GUI thread: looked for
/// in the folder set with `setWebEngineModuleFolder`, next to the executable, then in the install folder.
/// Loading it late keeps the engine, and the GL context it creates, out of start-up. When the module cannot
/// be loaded, a loader whose every load fails with the reason.
[[nodiscard]] std::unique_ptr<WebPageLoader> makeModuleWebPageLoader();

/// A folder searched first; for tests whose executable is not beside the module.
void setWebEngineModuleFolder(const QString& folder);

/// Whether the module has been loaded in this process.
[[nodiscard]] bool isWebEngineModuleLoaded();

} // namespace pinwharf
