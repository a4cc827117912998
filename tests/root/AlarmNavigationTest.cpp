/*
 * Follows a tapped notification from a fake notification center through AlarmNotifier to the root
 * view, which must switch tab, and on to the page, which must open an editor on the tapped item.
 * One fake event store holds both items. It sits in a ReminderServiceContext that is handed to the
 * app model, and the notifier gets the shared store of that same context.
 */
#include "RootTestSupport.h"

#include "app/AppModel.h"
#include "platform/AppLanguage.h"
#include "platform/FakeEventStore.h"
#include "platform/FakeNotificationCenter.h"
#include "reminders/AlarmNotifier.h"
#include "reminders/ReminderServiceContext.h"
#include "ui/root/RootPages.h"
#include "ui/reminders/ReminderEditorView.h"
#include "ui/reminders/RemindersView.h"
#include "ui/schedule/CalendarEventEditor.h"
#include "ui/schedule/ScheduleView.h"

#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

// A tapped alert brings the window forward and opens its reminder or event on that item's page.
TEST(RootAlarms, ATappedAlertOpensItsReminderOrEvent)
{
    // The two pages alone, and for this test alone: the other tests here expect placeholders.
    registerRootPage(AppTab::reminders, &buildRemindersPage);
    registerRootPage(AppTab::schedule, [](const RootPageContext& context) -> QWidget* {
        const RootView::Environment& root = context.root.environment();
        return new ScheduleView({.state = {.appModel = root.appModel, .clock = root.clock}, .toolbarArea = context.toolbarArea});
    });
    // A shared_ptr made from null with a deleter still calls that deleter, so this is a scope
    // guard: both pages are unregistered when the test ends, also when an ASSERT returns early. It
    // is declared before the view and so runs after the view is gone.
    const std::shared_ptr<void> unregister(nullptr, [](void*) {
        registerRootPage(AppTab::reminders, {});
        registerRootPage(AppTab::schedule, {});
    });
    RootFixture f;
    AppLanguage::save(QStringLiteral("zh-Hans"));
    auto fake = std::make_unique<FakeEventStore>();
    FakeEventStore& events = *fake;
    EventCalendar list{QStringLiteral("inbox"), QStringLiteral("提醒"), {}};
    // One calendar refuses events and the other refuses reminders, so each item below has exactly
    // one calendar that accepts it.
    list.allowsEvents = false;
    events.addCalendar(list);
    EventCalendar work{QStringLiteral("work"), QStringLiteral("Work"), {}};
    work.allowsReminders = false;
    events.addCalendar(work);
    ReminderItem call;
    call.calendarId = QStringLiteral("inbox");
    call.title = QStringLiteral("给妈妈打电话");
    // The returned item replaces the local one because its localId is what the tap below has to
    // carry.
    call = events.addReminder(call);
    EventItem dentist;
    dentist.calendarId = QStringLiteral("work");
    dentist.title = QStringLiteral("牙医");
    dentist.start = f.clock.now() + 3600;
    dentist.end = f.clock.now() + 7200;
    dentist = events.addEvent(dentist);
    // The last lambda moves the store out of `fake`, so it can deliver it just once; a second call
    // would return an empty pointer. The calendars and items are therefore added first.
    auto context = std::make_shared<ReminderServiceContext>(
        f.clock, f.defaults, [] { return ZonedCalendar(QByteArrayLiteral("Asia/Shanghai")); },
        [&fake]() -> std::unique_ptr<EventStore> { return std::move(fake); });
    AppModel::Environment modelEnv;
    modelEnv.clock = &f.clock;
    modelEnv.noteStore = f.store.get();
    modelEnv.defaults = &f.defaults;
    modelEnv.groupDefaults = [&f] { return &f.group; };
    modelEnv.toasts = &f.toasts;
    modelEnv.services.reminderContext = context;
    // The view keeps a raw pointer to the model, so the model is declared first and destroyed
    // after it.
    AppModel model(std::move(modelEnv));
    RootView::Environment env = f.environment();
    env.appModel = &model;
    RootView view(std::move(env));
    view.resize(1200, 800);
    view.show();
    FakeNotificationCenter center;
    AlarmNotifier alarms(context->sharedEventStore(), center, f.clock, {});
    int broughtForward = 0;
    view.followAlarms(alarms, [&] { ++broughtForward; });

    // The emitted object plays the notification's payload: the route key says which kind of item
    // was tapped, the item key which one.
    Q_EMIT center.tapped({{AlarmNotifier::kRouteKey, AlarmNotifier::kReminderRoute}, {AlarmNotifier::kItemKey, call.localId}});
    EXPECT_EQ(broughtForward, 1);
    EXPECT_EQ(view.currentTab(), AppTab::reminders);
    // The tab has changed by the time the emit returns, but the editor may need more turns of the
    // event loop, so it is waited for.
    ASSERT_TRUE(waitUntil([&] {
        auto* page = qobject_cast<RemindersView*>(view.currentPage());
        return page && page->editor();
    }));
    auto* reminders = qobject_cast<RemindersView*>(view.currentPage());
    EXPECT_EQ(reminders->editor()->titleField()->text(), QStringLiteral("给妈妈打电话"));
    // Closed so that the event tap does not start with the reminder's editor still open.
    reminders->editor()->close();

    Q_EMIT center.tapped({{AlarmNotifier::kRouteKey, AlarmNotifier::kEventRoute}, {AlarmNotifier::kItemKey, dentist.localId}});
    EXPECT_EQ(view.currentTab(), AppTab::schedule);
    ASSERT_TRUE(waitUntil([&] {
        auto* page = qobject_cast<ScheduleView*>(view.currentPage());
        return page && page->editor();
    }));
    EXPECT_EQ(qobject_cast<ScheduleView*>(view.currentPage())->editor()->titleField()->text(), QStringLiteral("牙医"));
}

} // namespace
} // namespace pinwharf::test
