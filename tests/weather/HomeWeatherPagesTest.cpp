// The home container and the home display settings over the real weather service.

#include "WeatherTestSupport.h"

#include "platform/AppLanguage.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/NoteStoreFixture.h"
#include "today/TodayTestSupport.h"
#include "ui/design/ProfileServices.h"
#include "ui/settings/HomeDisplaySettingsPage.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsView.h"
#include "ui/today/DailyPlanView.h"
#include "ui/today/TodayView.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Puts the home container and the home display settings on top of one real weather service, all
// sharing the fixture's defaults and clock. A test starts rig first, because showContainer and
// showSettings pass on rig.service, which is null until then. After that it moves the clock,
// changes the server's answer, clicks a switch or writes a default, and reads the effect from the
// widgets and from the number of requests the loopback server recorded.
class HomeWeatherPagesTest : public NoteStoreFixture {
protected:
    void SetUp() override
    {
        AppLanguage::save(QStringLiteral("zh-Hans"));
        clock.setNow(shanghaiAt(2026, 3, 10, 15, 0));
    }
    void TearDown() override
    {
        // Both widgets were given a raw pointer to the service that rig.stop() destroys, so they
        // have to go first.
        settings.reset();
        container.reset();
        rig.stop();
    }

    DailyPlanView& showContainer()
    {
        open();
        timers = std::make_unique<ReminderTimerStore>(
            ReminderTimerStore::Environment{.clock = &clock, .dataFolder = dataFolder(), .calendar = shanghai()});
        container = std::make_unique<DailyPlanView>(DailyPlanView::Environment{.noteStore = store.get(),
                                                                               .timerStore = timers.get(),
                                                                               .profile = &profile,
                                                                               .weather = rig.service.get(),
                                                                               .defaults = &defaults,
                                                                               .clock = &clock,
                                                                               .calendar = [] { return shanghai(); }});
        container->show();
        return *container;
    }
    HomeDisplaySettingsPage& showSettings()
    {
        settings = std::make_unique<SettingsView>(
            SettingsView::Environment{.defaults = &defaults, .clock = &clock, .weather = rig.service.get()});
        // The settings view is also the page's parent, so resetting settings takes the page with
        // it and the raw pointer needs no delete.
        page = new HomeDisplaySettingsPage(*settings, settings.get());
        settings->show();
        page->show();
        return *page;
    }

    // Declared before rig, which keeps a reference to it: members are destroyed in reverse order,
    // so the service is stopped while the defaults still exist.
    UserDefaults defaults{home.configHome() + QStringLiteral("/pages-defaults.json")};
    WeatherRig rig{defaults, clock};
    InMemoryProfileAvatarStore profile;
    std::unique_ptr<ReminderTimerStore> timers;
    std::unique_ptr<DailyPlanView> container;
    std::unique_ptr<SettingsView> settings;
    HomeDisplaySettingsPage* page = nullptr;
};

TEST_F(HomeWeatherPagesTest, TheDateLineShowsTheFetchedWeatherAndHidesItWhenSwitchedOff)
{
    rig.startInShanghai();
    ASSERT_EQ(rig.requestCount(), 1);
    DailyPlanView& home = showContainer();
    EXPECT_EQ(home.page()->dateLine(), QStringLiteral("3月10日星期二 · ☀️ 晴 21°C"));
    EXPECT_EQ(home.dateAccessibilityLabel(), QStringLiteral("3月10日星期二，当前天气：晴，21°C"));

    // Half an hour on, showing the page again fetches, and the new weather reaches the date line.
    container->hide();
    // 1800 seconds is the first age at which an unforced refresh asks again; at 1799 the line
    // would still count as fresh.
    clock.advance(1800);
    // Set before show(), since showing is what sends the request. 17.8 rounds to 18 and code 61 is
    // rain.
    rig.answer = weatherBody(17.8, 61);
    container->show();
    rig.settle();
    EXPECT_EQ(rig.requestCount(), 2);
    EXPECT_EQ(home.page()->dateLine(), QStringLiteral("3月10日星期二 · 🌧️ 雨 18°C"));

    // The settings switch off: gone from the date line at once, and nothing more is asked.
    HomeDisplaySettingsPage& display = showSettings();
    QTest::mouseClick(display.weatherRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(home.page()->dateLine(), QStringLiteral("3月10日星期二"));
    EXPECT_EQ(home.dateAccessibilityLabel(), QStringLiteral("3月10日星期二"));
    // A forced refresh ignores the line's age, so only the switch can keep the count at 2.
    rig.service->refresh(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.requestCount(), 2);
    EXPECT_FALSE(rig.service->isLoading());
}

TEST_F(HomeWeatherPagesTest, RefusedLocationAccessOffersTheLocationSettings)
{
    int fixes = 0;
    // The source answers its first request with an access error, and start() waits for that, so
    // the refusal is already known when the settings page is built.
    rig.start([&fixes](QObject* parent) { return new RefusingSource(&fixes, parent); });
    HomeDisplaySettingsPage& display = showSettings();
    // isVisibleTo asks whether the widget would show if the settings view did, so the result does
    // not depend on the window really being on screen.
    EXPECT_TRUE(display.locationSettingsButton()->isVisibleTo(settings.get()));
    EXPECT_FALSE(display.weatherErrorText()->isVisibleTo(settings.get()));

    // A typed-in location stands in for the refused one: the button goes and the weather is fetched.
    defaults.setValue(QStringLiteral("Pinwharf.location.latitude"), 31.2304);
    defaults.setValue(QStringLiteral("Pinwharf.location.longitude"), 121.4737);
    rig.settle();
    EXPECT_FALSE(display.locationSettingsButton()->isVisibleTo(settings.get()));
    EXPECT_EQ(rig.requestCount(), 1);
    EXPECT_EQ(rig.server.requests().first().query, kShanghaiQuery);
    // Still the one refused fix from the start: the typed-in position did not ask the source
    // again.
    EXPECT_EQ(fixes, 1);
}

} // namespace
