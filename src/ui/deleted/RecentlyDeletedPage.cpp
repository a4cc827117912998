/*
 * Passes the root view's services on unchecked, since the page replaces a null one with the shared
 * instance. The widget has no parent yet, so the caller must take ownership.
 */
#include "ui/deleted/RecentlyDeletedPage.h"

#include "ui/deleted/RecentlyDeletedNotesView.h"
#include "ui/root/RootPages.h"
#include "ui/root/RootView.h"

namespace pinwharf {

QWidget* buildRecentlyDeletedPage(const RootPageContext& context)
{
    const RootView::Environment& env = context.root.environment();
    return new RecentlyDeletedNotesView({.noteStore = env.noteStore, .toasts = env.toasts, .clock = env.clock});
}

} // namespace pinwharf
