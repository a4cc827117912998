#include "ui/RegisterPages.h"

#include "ui/deleted/RecentlyDeletedPage.h"
#include "ui/notes/NotesPage.h"
#include "ui/root/RootPages.h"

namespace pinwharf {

void registerAllPages()
{
    // One line per page: registerRootPage(AppTab::…, builder). Tabs without a line show a placeholder.
    registerRootPage(AppTab::notes, &buildNotesPage);
    registerRootPage(AppTab::recentlyDeleted, &buildRecentlyDeletedPage);
}

} // namespace pinwharf
