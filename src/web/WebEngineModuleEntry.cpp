#include "web/QtWebPageLoader.h"

// Qt WebEngine's own set-up for an engine that arrives after QApplication: the global GL share context its
// pages render through (which a linked-in engine asks QApplication for at start-up) and the graphics API.
// Exported by the engine's library though declared in a private header.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
} // namespace QtWebEngineCore

// The one entry point of the module the app loads on its first article import; on the GUI thread.
extern "C" Q_DECL_EXPORT pinwharf::WebPageLoader* pinwharf_make_web_page_loader()
{
    static const bool initialized = [] {
        QtWebEngineCore::initialize();
        return true;
    }();
    (void)initialized;
    return new pinwharf::QtWebPageLoader();
}
