// The appearance row, the home display page and the quick-capture page.

#include "GeneralSettingsTestSupport.h"

#include "capture/QuickCaptureShortcut.h"
#include "capture/QuickCaptureShortcutController.h"
#include "platform/GlobalKeyMonitor.h"
#include "ui/capture/QuickCaptureShortcutRecorderButton.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/settings/HomeDisplaySettingsPage.h"
#include "ui/settings/QuickCaptureSettingsPage.h"
#include "ui/settings/SettingsGeneralRows.h"
#include "ui/settings/SettingsSecondaryText.h"
#include "ui/settings/SettingsSwitch.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// Drives three pieces of the settings UI with simulated mouse clicks and checks both what they
// store in defaults and what they show. Data runs both ways: a click must end up under the right
// key, and a value written straight into defaults must reach widgets that are already open. The
// home page also listens to a recording weather fake, and the quick-capture page to a real
// shortcut controller fed with made-up session facts. A page is built over the fixture's settings
// view, so the view is made first and the page is destroyed before it.
const QString kGeneralAppearanceKey = QStringLiteral("Pinwharf.appearance");
const QString kGeneralShortcutKey = QStringLiteral("Pinwharf.quickCaptureShortcut");
const QString kGeneralShortcutEnabledKey = QStringLiteral("Pinwharf.quickCaptureShortcutEnabled");

// Nothing is stored at first, which selects pill 0. Clicking pill 2 must store "dark", and a later
// write of "light" must move the selection to pill 1 without rebuilding the row.
TEST_F(GeneralSettingsTest, AppearanceRowWritesTheChoiceAndShowsOnlyKnownValues)
{
    SettingsView& v = makeView();
    auto* row = v.findChild<SettingsAppearanceRow*>();
    ASSERT_TRUE(row);
    WharfPillSegmentedControl* picker = row->picker();
    ASSERT_EQ(picker->options().size(), 3);
    EXPECT_EQ(picker->options().at(0).title, QStringLiteral("自动"));
    EXPECT_TRUE(picker->isSelected(0));

    v.resize(620, 720);
    v.show();
    settle();
    // pillRect() is in the picker's own coordinates and depends on its size, so the view is
    // resized, shown and its events run before the position is taken.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->pillRect(2).center().toPoint());
    EXPECT_EQ(defaults.stringValue(kGeneralAppearanceKey), QStringLiteral("dark"));
    EXPECT_TRUE(picker->isSelected(2));

    // "Dark" differs from the stored form "dark" only in its capital, so it shows that values are
    // matched exactly. An unknown value leaves no pill selected instead of falling back to the
    // first.
    for (const char* unknown : {"Dark", "sepia"}) {
        defaults.setValue(kGeneralAppearanceKey, QString::fromLatin1(unknown));
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(picker->isSelected(i)) << unknown;
    }
    defaults.setValue(kGeneralAppearanceKey, QStringLiteral("light"));
    EXPECT_TRUE(picker->isSelected(1));
}

// Holds one home display page over the base fixture's view and weather fake. No model is made
// here, so the view gets a null appModel.
class HomeDisplayTest : public GeneralSettingsTest {
protected:
    // Open the page once per test: makeView() replaces the view, and an earlier page would still
    // be standing on the old one.
    HomeDisplaySettingsPage& openPage()
    {
        page = std::make_unique<HomeDisplaySettingsPage>(makeView());
        page->show();
        return *page;
    }
    ~HomeDisplayTest() override { page.reset(); }
    // Asks whether the widget would be visible inside the page, so the answer doesn't depend on
    // what the window system has mapped yet.
    bool shows(QWidget* w) const { return w->isVisibleTo(page.get()); }
    std::unique_ptr<HomeDisplaySettingsPage> page;
};

TEST_F(HomeDisplayTest, TheWeatherHintFollowsTheServiceAndTheSwitch)
{
    // Set before the page exists, so the page has to read the access and the error when it opens.
    // The later set() calls reach it through changed().
    weather.set(true, QStringLiteral("天气服务暂不可用"));
    HomeDisplaySettingsPage& p = openPage();
    ASSERT_TRUE(p.weatherRow()->toggle()->isChecked());
    // Denied access wins over the error.
    EXPECT_TRUE(shows(p.locationSettingsButton()));
    EXPECT_FALSE(shows(p.weatherErrorText()));
    QTest::mouseClick(p.locationSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(weather.locationSettingsOpened, 1);

    weather.set(false, QStringLiteral("天气服务暂不可用"));
    EXPECT_FALSE(shows(p.locationSettingsButton()));
    EXPECT_TRUE(shows(p.weatherErrorText()));
    EXPECT_EQ(p.weatherErrorText()->text(), QStringLiteral("天气服务暂不可用"));
    weather.set(false, std::nullopt);
    EXPECT_FALSE(shows(p.locationSettingsButton()));
    EXPECT_FALSE(shows(p.weatherErrorText()));

    // Off hides the hint at once, stored before the service hears of it.
    weather.set(true, QStringLiteral("x"));
    // The access is denied again at this point, so the hint is on screen when the switch goes off.
    QTest::mouseClick(p.weatherRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Pinwharf.homeWeather.enabled")), false);
    EXPECT_FALSE(shows(p.locationSettingsButton()));
    EXPECT_FALSE(shows(p.weatherErrorText()));
    QTest::mouseClick(p.weatherRow()->toggle(), Qt::LeftButton);
    // One call for each click, in click order, and none from opening the page. The fake only
    // records the call and emits nothing, so the hint returns below because of the switch and not
    // because of an answer from the service.
    EXPECT_EQ(weather.enabledCalls, QList<bool>({false, true}));
    EXPECT_TRUE(shows(p.locationSettingsButton()));
}

TEST_F(HomeDisplayTest, EachModuleSwitchWritesItsKey)
{
    HomeDisplaySettingsPage& p = openPage();
    const QStringList keys{QStringLiteral("Pinwharf.homeDisplay.reminders"),
                           QStringLiteral("Pinwharf.homeDisplay.randomReview"),
                           QStringLiteral("Pinwharf.homeDisplay.yesterdayEcho"),
                           QStringLiteral("Pinwharf.homeDisplay.followUp"),
                           QStringLiteral("Pinwharf.homeDisplay.collections")};
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(p.moduleRows().size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].toStdString());
        SettingsSwitch* toggle = p.moduleRows()[i]->toggle();
        // With no stored value a module counts as on.
        EXPECT_TRUE(toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Only the clicked switch's key may hold a value. For i = 1, keys[1] reads false and the
        // other four are still unset, which is stricter than reading true.
        for (qsizetype j = 0; j < keys.size(); ++j)
            EXPECT_EQ(defaults.boolValue(keys[j]), j == i ? std::optional(false) : std::nullopt);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Back to unset, or the next round would find a value under this key where it expects
        // nullopt.
        defaults.removeValue(keys[i]);
    }
    // The weather service hears of its own switch only, not of the module switches.
    EXPECT_TRUE(weather.enabledCalls.isEmpty());
}

// Adds a shortcut controller whose view of the session the test decides. The controller is handed
// to the view, and the page works with it from there.
class QuickCapturePageTest : public GeneralSettingsTest {
protected:
    QuickCapturePageTest()
    {
        QuickCaptureShortcutController::Sources sources;
        // Returns the current facts on each call, so a test can change them after the controller
        // is built. The bool argument makes no difference here.
        sources.sessionFacts = [this](bool) { return facts; };
        controller = std::make_unique<QuickCaptureShortcutController>(defaults, clock, std::move(sources));
    }
    ~QuickCapturePageTest() override { page.reset(); }
    QuickCaptureSettingsPage& openPage()
    {
        page = std::make_unique<QuickCaptureSettingsPage>(makeView({.quickCaptureController = controller.get()}));
        page->show();
        return *page;
    }
    // Swaps the session under a live controller. "wayland" is used for both the platform and the
    // session type, while another platform such as "xcb" gets the type "x11".
    void setSession(QString platform, bool rawKeys)
    {
        facts = KeySessionFacts{platform, platform == QLatin1String("wayland") ? platform : QStringLiteral("x11"),
                                false, rawKeys};
        // Changing the facts notifies nobody. The controller has to read them again before the
        // page can follow.
        controller->refreshInputMonitoringState();
    }
    bool shows(QWidget* w) const { return w->isVisibleTo(page.get()); }

    // Declared before the controller and so destroyed after it, since the controller's callback
    // reads this member.
    KeySessionFacts facts{QStringLiteral("xcb"), QStringLiteral("x11"), false, true};
    std::unique_ptr<QuickCaptureShortcutController> controller;
    std::unique_ptr<QuickCaptureSettingsPage> page;
};

TEST_F(QuickCapturePageTest, RecorderAndRestoreFollowTheStoredShortcut)
{
    setSession(QStringLiteral("xcb"), true);
    QuickCaptureSettingsPage& p = openPage();
    EXPECT_TRUE(p.recorder()->isEnabled());
    EXPECT_FALSE(p.restoreButton()->isEnabled()) << "the default is stored";
    EXPECT_EQ(p.recorder()->text(), QStringLiteral("右 Ctrl × 2"));
    EXPECT_EQ(p.restoreButton()->toolTip(), plainTextToolTip(QStringLiteral("恢复双击右 Ctrl")));

    const QString recorded =
        QuickCaptureShortcut::keyCombination(45, KeyModifierFlags::ctrl | KeyModifierFlags::shift, QStringLiteral("K"))
            .storageValue();
    // Any shortcut other than the default makes restore available. It is stored before the switch
    // goes off, so the two conditions can be told apart.
    defaults.setValue(kGeneralShortcutKey, recorded);
    QTest::mouseClick(p.enabledRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolValue(kGeneralShortcutEnabledKey), false);
    EXPECT_FALSE(p.recorder()->isEnabled());
    ASSERT_TRUE(p.restoreButton()->isEnabled()) << "usable while the shortcut is off";
    QTest::mouseClick(p.restoreButton(), Qt::LeftButton);
    // The default's storage value and its display text differ: this string is what the page shows
    // as 右 Ctrl × 2.
    EXPECT_EQ(defaults.stringValue(kGeneralShortcutKey), QStringLiteral("right-command-double-tap"));
    EXPECT_FALSE(p.restoreButton()->isEnabled());
    // The controller follows the settings by itself once started; the page never calls it for that.
    EXPECT_EQ(p.recorder()->text(), QStringLiteral("右 Ctrl × 2"));
}

// Walks one open page through three states: raw keys accepted hides the row, wayland without them
// reads 未允许, and xcb without them reads 待确认.
TEST_F(QuickCapturePageTest, InputMonitoringRowByState)
{
    setSession(QStringLiteral("xcb"), true);
    QuickCaptureSettingsPage& p = openPage();
    EXPECT_FALSE(shows(p.inputMonitoringRow())) << "granted: two rows";

    setSession(QStringLiteral("wayland"), false);
    ASSERT_TRUE(shows(p.inputMonitoringRow()));
    EXPECT_EQ(p.inputMonitoringStateText()->text(), QStringLiteral("未允许"));
    EXPECT_EQ(p.inputMonitoringButton()->text(), QStringLiteral("打开系统设置"));
    QTest::mouseClick(p.inputMonitoringButton(), Qt::LeftButton);
    EXPECT_TRUE(toasts.currentMessage().value_or(QString()).contains(QStringLiteral("X11")));
    // On wayland the button only explains itself in a toast, so no request may be recorded.
    EXPECT_EQ(defaults.boolValue(QuickCaptureShortcutController::kRequestedKey), std::nullopt);

    setSession(QStringLiteral("xcb"), false);
    EXPECT_EQ(p.inputMonitoringStateText()->text(), QStringLiteral("待确认"));
    EXPECT_EQ(p.inputMonitoringButton()->text(), QStringLiteral("允许"));
    // No prompt exists here; the flag is set all the same and the state read again.
    facts.rawKeysAccepted = true;
    // The facts were changed directly and not through setSession(), which would have refreshed the
    // controller. The row can therefore disappear only because the click reads the state again.
    QTest::mouseClick(p.inputMonitoringButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolValue(QuickCaptureShortcutController::kRequestedKey), true);
    EXPECT_FALSE(shows(p.inputMonitoringRow()));
}

} // namespace
