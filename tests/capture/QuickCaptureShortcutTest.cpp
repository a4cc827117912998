/*
 * Covers the shortcut that opens the quick capture panel: its stored text and labels, what the
 * session allows, and the controller that turns key events into a toggle. The controller gets keys
 * from two sources, a local one for the app's own windows and a global one for the display's raw
 * keys, and the active state decides which of them counts. The fixture catches the handlers
 * installed by start() and calls them directly, with a manual clock and a fake panel. Changed
 * defaults reach the controller only once events are processed.
 */
#include "capture/QuickCaptureShortcutController.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace pinwharf::test {
namespace {

using Shortcut = QuickCaptureShortcut;

// Parsing has no failure result: whatever it can't read becomes the double tap, so a damaged
// setting still leaves a working shortcut.
TEST(QuickCaptureShortcut, MalformedStoredTextsReadAsTheDoubleTap)
{
    // A readable combination has exactly four pieces: "key", a code up to 65535, the flags and a
    // label in Base64. Each malformed row breaks one of these rules, while the first two are the
    // missing value and the double tap's own stored text.
    const std::optional<QString> invalid[] = {
        std::nullopt,
        QStringLiteral("right-command-double-tap"),
        QStringLiteral("key:49:786432"),              // three pieces
        QStringLiteral("key:49:786432:U3BhY2U=:x"),   // five pieces
        QStringLiteral("key:abc:786432:U3BhY2U="),    // non-numeric code
        QStringLiteral("key:65536:786432:U3BhY2U="),  // code above 65535
        QStringLiteral("key:-1:786432:U3BhY2U="),     // signed code
        QStringLiteral("key:49::U3BhY2U="),           // empty flags
        QStringLiteral("key:49:786432:"),             // empty label
        QStringLiteral("key:49:786432:%%%"),          // bad Base64
        QStringLiteral("key:49:786432:/w=="),         // invalid UTF-8 (0xFF)
        QStringLiteral("Key:49:786432:U3BhY2U="),     // prefix is case-sensitive
    };
    for (const auto& text : invalid)
        EXPECT_EQ(Shortcut::parse(text), Shortcut::doubleTap()) << text.value_or(QStringLiteral("<missing>")).toStdString();
}

TEST(QuickCaptureShortcut, StoredFormRoundTripsAndKeepsUnmaskedFlags)
{
    // 786432 is 0xC0000, two bits that show as Alt and Meta below.
    const Shortcut space = Shortcut::parse(QStringLiteral("key:49:786432:U3BhY2U="));
    EXPECT_EQ(space, Shortcut::keyCombination(49, 786432, QStringLiteral("Space")));
    EXPECT_EQ(space.storageValue(), QStringLiteral("key:49:786432:U3BhY2U="));
    EXPECT_EQ(space.displayText(), QStringLiteral("Alt+Meta+Space"));

    // Caps Lock (0x10000) is kept as stored; only matching masks it.
    const Shortcut caps = Shortcut::parse(QStringLiteral("key:45:1114112:Sw=="));
    EXPECT_EQ(caps.modifiers, 1114112u);
    EXPECT_EQ(Shortcut::parse(caps.storageValue()), caps);
    // A label beyond ASCII has to survive the trip through UTF-8 and Base64.
    const Shortcut label = Shortcut::keyCombination(20, KeyModifierFlags::ctrl, QStringLiteral("Ö"));
    EXPECT_EQ(Shortcut::parse(label.storageValue()), label);
    EXPECT_EQ(Shortcut::doubleTap().storageValue(), QStringLiteral("right-command-double-tap"));
}

TEST(QuickCaptureShortcut, DisplayAndLabelTables)
{
    using namespace KeyModifierFlags;
    // Modifiers are named in the fixed order Ctrl, Alt, Shift, Meta. A bit outside these four,
    // such as 0x10000, adds nothing to the text.
    const struct {
        quint64 flags;
        QString expected;
    } displays[] = {
        {ctrl | alt | shift | meta, QStringLiteral("Ctrl+Alt+Shift+Meta+K")},
        {meta | ctrl, QStringLiteral("Ctrl+Meta+K")},
        {shift | ctrl, QStringLiteral("Ctrl+Shift+K")},
        {0x10000, QStringLiteral("K")},
    };
    for (const auto& row : displays)
        EXPECT_EQ(Shortcut::keyCombination(45, row.flags, QStringLiteral("K")).displayText(), row.expected);
    EXPECT_EQ(Shortcut::doubleTap().displayText(), QStringLiteral("右 Ctrl × 2"));
    {
        // The double tap is named in the app's language; a key combination reads the same in every one.
        IsolatedHome home;
        const struct {
            const char* language;
            QString doubleTap;
        } languages[] = {
            {"en", QStringLiteral("Right Ctrl × 2")},
            {"ko", QStringLiteral("오른쪽 Ctrl × 2")},
            {"zh-Hans", QStringLiteral("右 Ctrl × 2")},
        };
        for (const auto& row : languages) {
            // The text is looked up at each call, so a new language applies without creating the
            // shortcut again.
            UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QString::fromLatin1(row.language));
            EXPECT_EQ(Shortcut::doubleTap().displayText(), row.doubleTap) << row.language;
            EXPECT_EQ(Shortcut::keyCombination(45, KeyModifierFlags::ctrl, QStringLiteral("K")).displayText(),
                      QStringLiteral("Ctrl+K"))
                << row.language;
        }
    }

    // Named keys have fixed labels, and keys that produce a character show it in upper case.
    // 0x01000436 is an X11 Unicode keysym, 0x01000000 plus the code point U+0436, so it reads "Ж".
    const struct {
        quint32 keysym;
        QString label;
    } labels[] = {
        {KeySyms::returnKey, QStringLiteral("↩")}, {KeySyms::kpEnter, QStringLiteral("↩")},
        {KeySyms::tab, QStringLiteral("⇥")},       {KeySyms::space, QStringLiteral("Space")},
        {KeySyms::backSpace, QStringLiteral("⌫")}, {KeySyms::escape, QStringLiteral("Esc")},
        {KeySyms::home, QStringLiteral("Home")},   {KeySyms::prior, QStringLiteral("Page Up")},
        {KeySyms::deleteKey, QStringLiteral("⌦")}, {KeySyms::end, QStringLiteral("End")},
        {KeySyms::next, QStringLiteral("Page Down")}, {KeySyms::left, QStringLiteral("←")},
        {KeySyms::right, QStringLiteral("→")},     {KeySyms::down, QStringLiteral("↓")},
        {KeySyms::up, QStringLiteral("↑")},        {'k', QStringLiteral("K")},
        {'1', QStringLiteral("1")},                {0xe4, QStringLiteral("Ä")},
        {0x01000436, QStringLiteral("Ж")},         {0xffbe, QStringLiteral("Key 67")}, // F1: no character
    };
    // The key code 67 stays the same for all rows and shows up only in the last resort, "Key 67",
    // when the keysym has neither a name nor a character.
    for (const auto& row : labels)
        EXPECT_EQ(Shortcut::labelForKey(67, row.keysym), row.label) << std::hex << row.keysym;
}

TEST(QuickCaptureShortcut, InputMonitoringStateFollowsTheSession)
{
    // Any one sign of Wayland is enough for denied, even if raw keys were accepted (fourth fact).
    // Without such a sign that fourth fact decides between granted and unknown.
    const struct {
        const char* name;
        KeySessionFacts facts;
        QuickCaptureInputMonitoringState state;
    } rows[] = {
        {"X11", {QStringLiteral("xcb"), QStringLiteral("x11"), false, true}, QuickCaptureInputMonitoringState::granted},
        {"XWayland", {QStringLiteral("xcb"), QString(), true, true}, QuickCaptureInputMonitoringState::denied},
        {"Wayland session", {QStringLiteral("xcb"), QStringLiteral("wayland"), false, true},
         QuickCaptureInputMonitoringState::denied},
        {"Wayland platform", {QStringLiteral("wayland"), QString(), false, false},
         QuickCaptureInputMonitoringState::denied},
        {"no XInput2", {QStringLiteral("xcb"), QStringLiteral("x11"), false, false},
         QuickCaptureInputMonitoringState::unknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.facts.inputMonitoringState(), row.state) << row.name;
}

/// The panel as the controller sees it.
class FakePanelHost : public QuickCapturePanelHost {
public:
    bool visible = false;
    // Grows with each showing and is never cleared, so an empty list proves that the panel wasn't
    // shown at any time in the test.
    std::vector<QPoint> shownAt;
    QPoint cursor{400, 300};
    bool isPanelVisible() const override { return visible; }
    void hidePanel() override { visible = false; }
    void showPanelAt(QPoint point, quint32) override
    {
        visible = true;
        shownAt.push_back(point);
    }
    QPoint cursorPosition() const override { return cursor; }
};

// Replaces the controller's key sources with lambdas that keep its handlers, so a test can play
// both the app's windows and the display. Call start() before using local, claims or global: until
// then they are empty, and calling an empty std::function throws.
class ShortcutControllerTest : public ::testing::Test {
protected:
    static constexpr quint16 kRightCtrl = 105, kLeftCtrl = 37, kShift = 50, kCapsLock = 66, kKeyK = 45;

    ShortcutControllerTest()
        : defaults(UserDefaults::forFile(dir.filePath(QStringLiteral("defaults.json"))))
    {
        QuickCaptureShortcutController::Sources sources;
        // Two handlers arrive together: handle acts on a key and answers whether it was consumed,
        // while claims only answers whether the key belongs to the shortcut.
        sources.installLocal = [this](auto handlers) {
            local = std::move(handlers.handle);
            claims = std::move(handlers.claims);
        };
        // The return value reports whether the display agreed to deliver raw keys.
        sources.installGlobal = [this](auto handler) {
            global = std::move(handler);
            return rawKeysAccepted;
        };
        // Reads the member at call time, so a test can switch between active and inactive from one
        // event to the next.
        sources.isApplicationActive = [this] { return active; };
        sources.sessionFacts = [](bool accepted) {
            return KeySessionFacts{QStringLiteral("xcb"), QStringLiteral("x11"), false, accepted};
        };
        controller = std::make_unique<QuickCaptureShortcutController>(defaults, clock, std::move(sources));
    }

    // Kept out of the constructor so that a test can store its settings first.
    void start() { controller->start(host); }

    // The flags are the modifiers held after the event: ctrl with a press of Ctrl, 0 with its
    // release. The fourth field marks an auto-repeat and is false here.
    static ShortcutKeyEvent modifier(quint16 code, quint32 keysym, bool pressed, quint64 flags)
    {
        return {code, keysym, pressed, false, flags, 0};
    }
    /// A right-Ctrl press and release through the display's raw keys.
    void tap()
    {
        // Press and release carry no time of their own. The gap between taps comes only from
        // advancing the clock.
        global(modifier(kRightCtrl, KeySyms::controlR, true, KeyModifierFlags::ctrl));
        global(modifier(kRightCtrl, KeySyms::controlR, false, 0));
    }
    void store(const QString& value)
    {
        defaults.setValue(QuickCaptureShortcutController::kShortcutKey, value);
        // Delivers the change notification. Without it a running controller would go on using the
        // old shortcut.
        QCoreApplication::processEvents();
    }

    // Has to stand before defaults, whose initialiser asks it for a path; members are initialised
    // in the order of declaration.
    QTemporaryDir dir;
    UserDefaults& defaults;
    ManualClock clock;
    // The fixture holds the owning reference, as the controller keeps only a weak one.
    std::shared_ptr<FakePanelHost> host = std::make_shared<FakePanelHost>();
    std::function<bool(const ShortcutKeyEvent&)> local;
    std::function<bool(const ShortcutKeyEvent&)> claims;
    std::function<void(const ShortcutKeyEvent&)> global;
    bool active = false;
    bool rawKeysAccepted = true;
    // Declared last and so destroyed first, while the clock, defaults and handlers it works with
    // still exist.
    std::unique_ptr<QuickCaptureShortcutController> controller;
};

TEST_F(ShortcutControllerTest, DoubleTapWithinTheIntervalTogglesAtThePointer)
{
    start();
    // A gap of 0.45 seconds still counts, 0.5 doesn't.
    const struct {
        double gap;
        bool toggles;
    } rows[] = {{0.45, true}, {0.3, true}, {0.5, false}}; // 0.45 first, while the clock's sums are exact
    for (const auto& row : rows) {
        // Forgets a tap left over from the previous row. After the 0.5 row, for example, the
        // second tap is waiting as the first of a new pair.
        controller->resetTapTracking();
        host->visible = false;
        tap();
        clock.advance(row.gap);
        tap();
        EXPECT_EQ(host->visible, row.toggles) << row.gap;
        clock.advance(5);
    }
    ASSERT_FALSE(host->shownAt.empty());
    EXPECT_EQ(host->shownAt.back(), QPoint(400, 300));

    // Two more taps hide it; a third tap after a toggle starts a new pair.
    host->visible = true;
    // The same gesture hides a visible panel: the taps at 0 and 0.2 s form the pair.
    tap();
    clock.advance(0.2);
    tap();
    EXPECT_FALSE(host->visible);
    clock.advance(0.2);
    tap();
    // If the tap at 0.4 s paired with the one at 0.2 s, the panel would be back. A toggle uses up
    // both of its taps.
    EXPECT_FALSE(host->visible);
}

TEST_F(ShortcutControllerTest, OtherKeysBetweenOrDuringTapsCancelThem)
{
    start();
    using namespace KeyModifierFlags;
    // Carries the ctrl flag, as a letter does when typed while Ctrl is down.
    const ShortcutKeyEvent letter{kKeyK, 'k', true, false, ctrl, 0};
    const struct {
        const char* name;
        std::function<void()> between;
    } rows[] = {
        {"a letter typed while right Ctrl is held",
         [&] {
             // Used as a modifier for another key, right Ctrl isn't a tap, so its release neither
             // completes the first pair nor begins a new one.
             global(modifier(kRightCtrl, KeySyms::controlR, true, ctrl));
             global(letter);
             global(modifier(kRightCtrl, KeySyms::controlR, false, 0));
         }},
        {"Shift held across the tap",
         [&] {
             // The press of right Ctrl arrives with shift | ctrl, so it isn't Ctrl alone.
             global(modifier(kShift, KeySyms::shiftL, true, shift));
             global(modifier(kRightCtrl, KeySyms::controlR, true, shift | ctrl));
             global(modifier(kRightCtrl, KeySyms::controlR, false, shift));
             global(modifier(kShift, KeySyms::shiftL, false, 0));
         }},
        {"left Ctrl tapped",
         [&] {
             global(modifier(kLeftCtrl, KeySyms::controlL, true, ctrl));
             global(modifier(kLeftCtrl, KeySyms::controlL, false, 0));
         }},
        {"Caps Lock between the taps",
         [&] {
             global(modifier(kCapsLock, KeySyms::capsLock, true, 0));
             global(modifier(kCapsLock, KeySyms::capsLock, false, 0));
         }},
        {"a Shift release never seen going down",
         [&] { global(modifier(kShift, KeySyms::shiftL, false, 0)); }},
        {"a defaults change between the taps",
         [&] {
             // The key has nothing to do with the shortcut, but a change to the defaults still
             // drops a half-finished pair.
             defaults.setValue(QStringLiteral("Pinwharf.unrelated"), clock.monotonic());
             QCoreApplication::processEvents();
         }},
    };
    for (const auto& row : rows) {
        controller->resetTapTracking();
        tap();
        // The outer taps are 0.2 s apart, well within the limit, so only what happens between them
        // can stop the toggle.
        clock.advance(0.1);
        row.between();
        clock.advance(0.1);
        tap();
        EXPECT_FALSE(host->visible) << row.name;
        // The interrupted pair is forgotten, the next one works.
        clock.advance(0.1);
        // At 0.3 s this pairs with the tap at 0.2 s: that one completed nothing but does count as
        // a new first tap.
        tap();
        EXPECT_TRUE(host->visible) << row.name;
        host->visible = false;
        clock.advance(5);
    }
}

TEST_F(ShortcutControllerTest, EachSourceCountsOnlyInItsOwnApplicationState)
{
    start();
    // The local handler answers false even for the tap that toggles, so right Ctrl still reaches
    // the focused window.
    const auto localTap = [&] {
        EXPECT_FALSE(local(modifier(kRightCtrl, KeySyms::controlR, true, KeyModifierFlags::ctrl)));
        EXPECT_FALSE(local(modifier(kRightCtrl, KeySyms::controlR, false, 0)));
    };
    // While the app is active a key arrives twice, locally and raw. If both counted, a single tap
    // would look like a double one.
    active = true;
    tap(); // the raw copy of a key typed into our own window
    localTap();
    clock.advance(0.2);
    tap();
    EXPECT_FALSE(host->visible);
    // The second local tap, 0.2 s after the first. The raw taps in between neither counted nor
    // broke the pair.
    localTap();
    EXPECT_TRUE(host->visible);

    // Now the roles are swapped: the local tap is ignored, so the first raw tap leaves the panel
    // visible and the second hides it. The clock stands still here, and a gap of 0 is accepted.
    active = false;
    localTap();
    tap();
    EXPECT_TRUE(host->visible);
    tap();
    EXPECT_FALSE(host->visible);
}

TEST_F(ShortcutControllerTest, CombinationMatchesItsExactFlagsAndIsConsumedOnlyLocally)
{
    using namespace KeyModifierFlags;
    store(Shortcut::keyCombination(kKeyK, ctrl | shift, QStringLiteral("K")).storageValue());
    start();
    // Besides the key code, the modifiers must match exactly once the Caps Lock bit is masked.
    // Toggling and claiming differ in one row: an auto-repeat is claimed, so a held combination
    // doesn't trigger another shortcut, but it doesn't toggle again.
    const struct {
        const char* name;
        ShortcutKeyEvent event;
        bool toggles;
        /// Kept from a window's or page's shortcut with the same keys.
        bool claimed;
    } rows[] = {
        {"exact flags", {kKeyK, 'k', true, false, ctrl | shift, 0}, true, true},
        {"Caps Lock on too", {kKeyK, 'k', true, false, ctrl | shift | 0x10000, 0}, true, true},
        {"Ctrl only", {kKeyK, 'k', true, false, ctrl, 0}, false, false},
        {"Alt added", {kKeyK, 'k', true, false, ctrl | shift | alt, 0}, false, false},
        {"auto-repeat", {kKeyK, 'k', true, true, ctrl | shift, 0}, false, true},
        {"release", {kKeyK, 'k', false, false, ctrl | shift, 0}, false, false},
        {"another key", {46, 'l', true, false, ctrl | shift, 0}, false, false},
    };
    for (const auto& row : rows) {
        host->visible = false;
        active = true;
        // Asked before the key is handled, as a pure question: it must not change the panel.
        EXPECT_EQ(claims(row.event), row.claimed) << row.name;
        EXPECT_FALSE(host->visible) << "claiming toggles nothing: " << row.name;
        // The return value equals the toggle: only a key that acted is consumed.
        EXPECT_EQ(local(row.event), row.toggles) << row.name;
        EXPECT_EQ(host->visible, row.toggles) << row.name;
    }
    host->visible = false;
    active = false;
    EXPECT_FALSE(claims(rows[0].event)) << "another application's keys are not the app's";
    // While inactive the raw source does the toggling. It returns nothing, so the other
    // application still gets its key.
    global(rows[0].event);
    EXPECT_TRUE(host->visible);
    // The double tap is off while a combination is stored.
    tap();
    clock.advance(0.1);
    tap();
    // The panel was visible before these taps, so a working double tap would have hidden it.
    EXPECT_TRUE(host->visible);
}

TEST_F(ShortcutControllerTest, SwitchedOffOrRecordingNothingTogglesOrIsConsumed)
{
    using namespace KeyModifierFlags;
    store(Shortcut::keyCombination(kKeyK, ctrl, QStringLiteral("K")).storageValue());
    // Stored before start(), so the controller is switched off from the beginning.
    defaults.setValue(QuickCaptureShortcutController::kEnabledKey, false);
    QCoreApplication::processEvents();
    start();
    active = true;
    const ShortcutKeyEvent combination{kKeyK, 'k', true, false, ctrl, 0};
    EXPECT_FALSE(local(combination));
    EXPECT_FALSE(claims(combination));

    // A non-Bool value reads as switched on.
    defaults.setValue(QuickCaptureShortcutController::kEnabledKey, QStringLiteral("no"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_TRUE(claims(combination));
    // While a new shortcut is being recorded the old one must neither act nor claim its keys, or
    // it could not be pressed for the recorder.
    controller->setRecordingShortcut(true);
    EXPECT_FALSE(local(combination));
    EXPECT_FALSE(claims(combination));
    // Recording blocks the double tap as well, also from the raw source and right after the stored
    // shortcut has changed.
    store(QStringLiteral("right-command-double-tap"));
    active = false;
    tap();
    tap();
    EXPECT_FALSE(host->visible);
    controller->setRecordingShortcut(false);
    EXPECT_TRUE(host->shownAt.empty());
}

TEST_F(ShortcutControllerTest, StartInstallsOnceAndOnlyTheFirstStartAsks)
{
    const QString asked = QuickCaptureShortcutController::kRequestedKey;
    // Builds a controller with only two of its sources. It has to start without a global source or
    // an active check. The old one is destroyed first, and the counter runs on across controllers.
    const auto makeController = [&](int& installs) {
        controller.reset();
        QuickCaptureShortcutController::Sources sources;
        sources.installLocal = [&](auto handlers) {
            ++installs;
            local = std::move(handlers.handle);
        };
        sources.sessionFacts = [](bool accepted) {
            return KeySessionFacts{QStringLiteral("xcb"), QStringLiteral("x11"), false, accepted};
        };
        controller = std::make_unique<QuickCaptureShortcutController>(defaults, clock, std::move(sources));
    };
    int installs = 0;
    makeController(installs);
    start();
    EXPECT_EQ(defaults.boolValue(asked), std::optional<bool>(true));
    // With no global source no raw keys are accepted, which on plain X11 reads as unknown.
    EXPECT_EQ(controller->inputMonitoringState(), QuickCaptureInputMonitoringState::unknown);
    // Puts the flag back to see whether the second start writes it again. It stays false, and the
    // handlers are not installed twice.
    defaults.setValue(asked, false);
    start();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(defaults.boolValue(asked), std::optional<bool>(false));

    // Switched off, even the first start does not ask.
    defaults.removeValue(asked);
    // The flag is missing again, as before a first start, so only the switched-off setting keeps
    // it from being written.
    defaults.setValue(QuickCaptureShortcutController::kEnabledKey, false);
    makeController(installs);
    start();
    EXPECT_FALSE(defaults.contains(asked));

    // The host is held weakly: once it is gone, a toggle does nothing.
    host.reset();
    controller->togglePanel();
}

} // namespace
} // namespace pinwharf::test
