/*
 * Connects tabs, settings entries and the collection detail view with the functions that build
 * their widgets. Registering only hands over the builders; each one later receives a context and
 * takes the services it needs from the root view's environment, or from shared instances. The
 * lambdas capture nothing, so they read the environment as it is when a page is built. Where a
 * service can be missing, a builder shows a placeholder, falls back to a shared instance or passes
 * the null pointer on.
 */
#include "ui/RegisterPages.h"

#include "ui/deleted/RecentlyDeletedPage.h"
#include "ui/notes/NotesPage.h"
#include "ui/reminders/RemindersView.h"
#include "ui/root/RootPages.h"
#include "ui/root/RootView.h"
#include "ui/root/SettingsWindow.h"
#include "ui/schedule/ScheduleView.h"
#include "ui/design/ProfileServices.h"
#include "ui/settings/DataTransferPage.h"
#include "ui/settings/FeedbackView.h"
#include "ui/settings/SettingsGeneralRows.h"
#include "ui/settings/PrivacyPolicyView.h"
#include "ui/settings/ReleaseNotesView.h"
#include "ui/settings/SettingsServicesSection.h"
#include "ui/settings/SettingsView.h"
#include "ui/station/ClipboardStationView.h"

#include "app/AppModel.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStore.h"
#include "ui/collections/CollectionLibraryPage.h"
#include "ui/starmap/StarMapPage.h"
#include "capture/Pasteboard.h"
#include "ui/settings/AgentAccessSettingsPage.h"
#include "ui/today/DailyPlanView.h"
#include "ui/today/TodayPageComponents.h"
#include "ui/today/review/TodayReviewSection.h"
#include "ui/today/composer/TodayComposerComponents.h"
#include "ui/memory/hub/ContextHubPage.h"
#include "ui/collections/detail/DailyTopicCollectionView.h"

namespace pinwharf {

void registerAllPages()
{
    // One line per page: registerRootPage(AppTab::…, builder). Tabs without a line show a placeholder.
    registerRootPage(AppTab::notes, &buildNotesPage);
    registerRootPage(AppTab::recentlyDeleted, &buildRecentlyDeletedPage);
    registerRootPage(AppTab::reminders, &buildRemindersPage);
    registerRootPage(AppTab::clipboard, [](const RootPageContext& context) -> QWidget* {
        const RootView::Environment& root = context.root.environment();
        // Null in two cases, no app model or no running service behind it, and both end in the
        // placeholder below.
        ClipboardHistoryService* history =
            root.appModel ? root.appModel->services().clipboardHistory->service() : nullptr;
        if (!history)
            return new PlaceholderPage(title(AppTab::clipboard));
        return new ClipboardStationView(
            {.history = history, .clock = root.clock, .toolbarArea = context.toolbarArea});
    });
    registerRootPage(AppTab::schedule, [](const RootPageContext& context) -> QWidget* {
        const RootView::Environment& root = context.root.environment();
        // Checked here so that `ScheduleView` is never built without an app model. The clock gets
        // no such check and is passed on even when null.
        if (!root.appModel)
            return new PlaceholderPage(title(AppTab::schedule));
        return new ScheduleView({.state = {.appModel = root.appModel, .clock = root.clock},
                                 .toolbarArea = context.toolbarArea});
    });
    registerRootPage(AppTab::settings, [](const RootPageContext& context) -> QWidget* {
        const RootView::Environment& root = context.root.environment();
        // The environment's pointers go on unchecked, so the settings view has to cope with
        // whichever of them are null.
        return new SettingsView({.defaults = root.defaults,
                                 .appModel = root.appModel,
                                 .toasts = root.toasts,
                                 .profile = root.profile});
    });
    // Unlike the settings tab, this one sets neither `defaults` nor `toasts`, so both keep their
    // default values and the view must work without them.
    registerSettingsWindowContent([](const SettingsWindowContext& context) -> QWidget* {
        // The same profile store as the main window's.
        return new SettingsView({.appModel = context.appModel, .profile = &ProfileAvatarStore::shared()});
    });
    // Settings pages and rows: registerSettingsDetailPage / registerSettingsRootRows /
    // registerSettingsRootShownHook (ui/settings/SettingsPages.h).
    registerAISettingsPages();
    registerGeneralSettingsPages();
    // The only settings builder here that uses the `SettingsView` it is given; the others ignore
    // the parameter because their pages need nothing from it.
    registerSettingsDetailPage(SettingsDetail::dataTransfer,
                               [](SettingsView& view) -> QWidget* { return new DataTransferPage(view); });
    registerSettingsDetailPage(SettingsDetail::privacy, [](SettingsView&) -> QWidget* { return new PrivacyPolicyView; });
    registerSettingsDetailPage(SettingsDetail::releaseNotes, [](SettingsView&) -> QWidget* {
        return new ReleaseNotesView(AppReleaseCatalog::sharedHistory());
    });
    // Collections: the library (no collection open).
    registerRootPage(AppTab::collections, [](const RootPageContext& context) -> QWidget* {
        // A mutable reference, because the callback below calls `openCollection` on the view.
        RootView& root = context.root;
        // The callback stays with the page and may fire long after this builder has returned. It
        // therefore holds a `QPointer` to the root view instead of the context or a plain
        // reference: once the view is destroyed the pointer reads null and opening a collection
        // does nothing.
        return new CollectionLibraryPage({.noteStore = root.environment().noteStore,
                                          .collections = root.environment().collections,
                                          .toolbarArea = context.toolbarArea,
                                          .onOpenCollection = [view = QPointer<RootView>(&root)](
                                                                  const DailyTopicCollection& collection) {
                                              if (view)
                                                  view->openCollection(collection.id);
                                          }});
    });
    registerRootPage(AppTab::graph, [](const RootPageContext& context) -> QWidget* {
        const RootView::Environment& root = context.root.environment();
        // The page takes references, so a null pointer has to be replaced before the call: an
        // environment without a note store or clock uses the shared one. The relationship store
        // always comes from the shared instance.
        return new StarMapPage(root.noteStore ? *root.noteStore : NoteStore::shared(),
                               NoteRelationshipStore::shared(), root.clock ? *root.clock : Clock::shared());
    });
    registerSettingsDetailPage(SettingsDetail::feedback, [](SettingsView&) -> QWidget* {
        return new FeedbackView(CloudKitFeedbackService::shared());
    });
    registerSettingsDetailPage(SettingsDetail::agentAccess, [](SettingsView&) -> QWidget* {
        return new AgentAccessSettingsPage(AgentAccessService::shared(), false, Pasteboard::general(), Clock::shared());
    });
    // The page's review and composer parts are filled in after this line. That works only because
    // the builder runs later, so no today page may be built before this function has returned.
    registerRootPage(AppTab::today, &buildTodayPage);
    // The today page's review area.
    todayPageComponents().reviewSection = &makeTodayReviewSection;
    // Receives the same components object whose `reviewSection` was just set, so the two steps add
    // to one shared set of parts.
    installTodayComposerComponents(todayPageComponents());
    registerRootPage(AppTab::memory, &buildMemoryPage);
    // Collections: one open collection.
    registerCollectionDetailPage([](const RootPageContext& context) -> QWidget* {
        // Mutable for `openNote`, which the callback below calls; the environment is only read.
        RootView& root = context.root;
        const RootView::Environment& env = root.environment();
        // Filled field by field; whatever is not set below keeps the default from its declaration.
        DailyTopicCollectionView::Environment page;
        // These pointers are copied as they are, with no shared instance standing in for a null
        // one, unlike the graph page.
        page.model.noteStore = env.noteStore;
        page.model.appModel = env.appModel;
        page.model.collections = env.collections;
        page.model.clock = env.clock;
        // Guarded like the library's callback: if the root view is gone when a note is clicked,
        // nothing happens.
        page.onOpenNote = [view = QPointer<RootView>(&root)](const QUuid& id) {
            if (view)
                view->openNote(id);
        };
        // The collection is dereferenced without a check, so whoever calls this builder must have
        // put one into the context. The library builder has no such need, which is why the two are
        // registered separately.
        return new DailyTopicCollectionView(*context.collection, std::move(page));
    });
}

} // namespace pinwharf
