// The three widgets in the today page's places: Ctrl+N reaches the composer's field, the reminders section
// keeps its waiting ticks across the page's rebuilds, and the link opens the reminders tab.

#include "today_composer/TodayComposerFixture.h"

#include "relationships/store/NoteRelationshipStore.h"
#include "ui/today/TodayPageComponents.h"
#include "ui/today/TodayView.h"
#include "ui/today/composer/TodayComposer.h"
#include "ui/today/composer/TodayComposerComponents.h"
#include "ui/today/composer/TodayRemindersSection.h"
#include "ui/today/composer/TodayTextEditor.h"

#include <QtWidgets/QAbstractButton>

namespace pinwharf::test {
namespace {

// Builds a whole TodayView with the composer's components installed and drives it through one
// scenario. page() takes the model that open() returns, makes the relationship store and hosts the
// view, which keeps raw pointers to both. Its tab callback writes to openedTabs, so the view has
// to be gone before the fixture's own members are.
class TodayPageWiringTest : public TodayComposerFixture {
protected:
    std::unique_ptr<NoteRelationshipStore> relationships;
    QList<AppTab> openedTabs;

    TodayView& page(AppModel& m)
    {
        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = storeFolder.path();
        env.defaults = &defaults;
        relationships = std::make_unique<NoteRelationshipStore>(std::move(env));
        TodayPageComponents components;
        installTodayComposerComponents(components);
        auto* view = new TodayView({.appModel = &m,
                                    .noteStore = store.get(),
                                    .timerStore = timers.get(),
                                    .relationshipStore = relationships.get(),
                                    .defaults = &defaults,
                                    .clock = &clock,
                                    .calendar = [] { return kPageZone; },
                                    .onOpenTab = [this](AppTab tab) { openedTabs.push_back(tab); },
                                    .components = components});
        return host(view, 1100);
    }
    // Members of this class are destroyed before those of the base, so the windows go here, while
    // relationships and openedTabs still exist. The exchange leaves the list empty, so nothing
    // later meets a deleted window.
    ~TodayPageWiringTest() override
    {
        qDeleteAll(std::exchange(windows, {}));
        QCoreApplication::processEvents();
    }
};

TEST_F(TodayPageWiringTest, CtrlNFocusesTheComposerAndWaitingTicksSurviveRebuilds)
{
    AppModel& m = open();
    const ReminderItem report = addReminder(u"交报告"_qs, wallTime("2024-01-01", 17, 0));
    // The refresh runs before the page is built, so the section already has its one reminder when
    // it is looked up.
    run(m.refreshReminders(true));
    TodayView& view = page(m);

    auto* composer = view.findChild<TodayComposer*>();
    ASSERT_NE(composer, nullptr);
    view.requestComposeFocus();
    settle();
    EXPECT_TRUE(composer->editor()->hasFocus());

    auto* section = view.findChild<TodayRemindersSection*>();
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->reminders().size(), 1);
    section->toggleCompletion(section->reminders().first());
    // A new note rebuilds the page's columns; the tick keeps waiting in the same section.
    composer->setText(u"一条新的随手记"_qs);
    composer->submit();
    settle();
    view.renderNow();
    // The same pointer means the widget itself outlived the rebuild, not just its state.
    EXPECT_EQ(view.findChild<TodayRemindersSection*>(), section);
    EXPECT_TRUE(section->isPendingCompletion(report.localId));
    EXPECT_FALSE(stored(report.localId)->isCompleted);
    // A quarter second past the two-second window, so the tick is due and gets written.
    advance(2.25);
    EXPECT_TRUE(stored(report.localId)->isCompleted);

    view.findChild<QAbstractButton*>(u"todayRemindersShowAll"_qs)->click();
    // There is no settle() after the click, so the callback has to run within click() itself.
    EXPECT_EQ(openedTabs, QList<AppTab>{AppTab::reminders});
}

} // namespace
} // namespace pinwharf::test
