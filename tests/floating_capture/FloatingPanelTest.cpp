/*
 * Checks where the floating capture panel is placed, what it keeps across hiding, and how the
 * shortcut recorder button accepts, refuses or cancels a key combination. Placement is a static
 * calculation tested with a table of points. The panel tests create their view through the shared
 * fixture's environment, so panel and test see the same draft. The recorder tests use their own
 * small window, where a click starts recording, a key event ends it or beeps, and the result is
 * read back from the defaults file, the button's label and the controller's recording flag.
 */
#include "FloatingCaptureFixture.h"

#include "capture/QuickCaptureShortcutController.h"
#include "platform/UserDefaults.h"
#include "ui/capture/FloatingClipboardPanel.h"
#include "ui/capture/QuickCaptureShortcutRecorderButton.h"

#include <QtGui/QAction>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf::test {
namespace {

using Area = FloatingClipboardPanel::ScreenArea;

TEST(FloatingPanelPlacement, KeepsThePanelNearThePointerAndInsideTheVisibleArea)
{
    const QSize frame(344, 220);
    // The primary screen has a 30-pixel bar at the top; a second screen stands to its right.
    const QList<Area> screens = {{QRect(0, 0, 1600, 1000), QRect(0, 30, 1600, 970)},
                                 {QRect(1600, 0, 1200, 900), QRect(1600, 0, 1200, 900)}};
    // The origin is the pointer's x less half the width, 344 / 2 = 172, and 10 pixels below the
    // pointer, then kept 8 pixels inside the visible area. At (800, 900) the panel would end at
    // 910 + 220 = 1130, past the bottom, so it goes above instead: 900 - 10 - 220 = 670. At (800,
    // 5) the plain result of 15 would lie under the bar, so the top margin gives 30 + 8 = 38.
    const struct {
        const char* name;
        QPoint point;
        QPoint origin;
    } rows[] = {
        {"below and centred", {800, 400}, {800 - 172, 410}},
        {"above near the bottom", {800, 900}, {800 - 172, 900 - 10 - 220}},
        {"left margin", {20, 400}, {8, 410}},
        {"right margin", {1590, 400}, {1600 - 344 - 8, 410}},
        {"top margin below the bar", {800, 5}, {628, 38}},
        {"second screen", {2000, 100}, {2000 - 172, 110}},
        {"second screen right edge", {2795, 100}, {2800 - 344 - 8, 110}},
        {"on no screen: clamped into the primary", {-500, 5000}, {8, 1000 - 220 - 8}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FloatingClipboardPanel::placement(row.point, frame, screens, 0), row.origin) << row.name;

    // Too short for both margins: the top one wins.
    const QList<Area> tiny = {{QRect(0, 0, 400, 200), QRect(0, 20, 400, 180)}};
    // The visible area spans y 20 to 200. The bottom margin would ask for 200 - 220 - 8 = -28 and
    // the top one for 28, so a clamp that applied the bottom limit last would push the panel off
    // the screen.
    EXPECT_EQ(FloatingClipboardPanel::placement({200, 100}, frame, tiny, 0), QPoint(28, 28));
    // With no screens there is nowhere to place the panel, and the result is empty rather than a
    // made-up point.
    EXPECT_EQ(FloatingClipboardPanel::placement({200, 100}, frame, {}, -1), std::nullopt);
}

class FloatingPanelTest : public FloatingCaptureFixture {
protected:
    // The factory calls environment() each time it runs, not when the fixture is built. As a
    // member of the derived class the panel is destroyed before the base destructor runs, so its
    // view is gone before the stores it points to.
    FloatingClipboardPanel panel{[this](std::function<void(bool)> onPinned, QWidget* parent) {
        return new UnifiedCaptureView(environment(), std::move(onPinned), parent);
    }};
};

TEST_F(FloatingPanelTest, ClosingOnlyHidesAndShowingAgainKeepsDraftPlaceAndPinState)
{
    // The window does not exist until the first show.
    EXPECT_EQ(panel.window(), nullptr);
    panel.show(QPoint(600, 400));
    QWidget* window = panel.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(window->size(), FloatingClipboardPanel::kContentSize);
    EXPECT_TRUE(window->windowFlags() & Qt::Tool);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_NE(panel.captureView()->pinButton(), nullptr);

    // The draft is written to the capture store, which lives outside the panel.
    capture.setText(QStringLiteral("未保存的草稿"));
    const QPoint place = window->pos();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(panel.isVisible());
    // Without a point the panel must keep its old position. The same window pointer afterwards
    // shows that it was hidden, not rebuilt.
    panel.show(std::nullopt);
    EXPECT_EQ(panel.window(), window);
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(capture.text(), QStringLiteral("未保存的草稿"));

    // Unpinned from the view's button: it stays unpinned across close and show until pinned again.
    panel.captureView()->pinButton()->click();
    EXPECT_FALSE(panel.isPinned());
    window->close();
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    panel.show(std::nullopt);
    EXPECT_FALSE(panel.isPinned());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    panel.captureView()->pinButton()->click();
    EXPECT_TRUE(panel.isPinned());
    // Qt hides a widget when its window flags are changed, so pinning an open panel has to show it
    // again.
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
}

/// The recorder over a private defaults file and its own paused controller.
class ShortcutRecorderTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so clock is ready before controller although
    // this list does not name it.
    ShortcutRecorderTest()
        : defaults(UserDefaults::forFile(dir.filePath(QStringLiteral("defaults.json"))))
        , controller(defaults, clock, {})
    {
        auto* layout = new QVBoxLayout(&window);
        button = QuickCaptureShortcutRecorderButton::bound(defaults, &controller, &window);
        other = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(other);
        // Counting beeps replaces the sound and gives the tests a way to see each refusal.
        button->beep = [this] { ++beeps; };
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    /// A key as the xcb platform delivers it: the X keycode and the keysym ride along.
    void press(Qt::Key key, Qt::KeyboardModifiers mods, quint32 keycode, quint32 keysym, const QString& text = {})
    {
        // The keycode goes in as the native scan code and the keysym as the native virtual key.
        // Sending the event straight to the button also skips the window's shortcut handling,
        // unlike QTest::keyClick.
        QKeyEvent event(QEvent::KeyPress, key, mods, keycode, keysym, 0, text);
        QCoreApplication::sendEvent(button, &event);
    }
    // Empty until something has been stored, which lets a test tell "nothing written" from a
    // written value.
    [[nodiscard]] std::optional<QString> stored() const
    {
        return defaults.stringValue(QuickCaptureShortcutController::kShortcutKey);
    }

    QTemporaryDir dir;
    UserDefaults& defaults;
    ManualClock clock;
    QuickCaptureShortcutController controller;
    // Declared after controller so that it is destroyed first, and its child button with it, while
    // the controller the button points to still exists.
    QWidget window;
    QuickCaptureShortcutRecorderButton* button = nullptr;
    QLineEdit* other = nullptr;
    int beeps = 0;
};

TEST_F(ShortcutRecorderTest, RecordsACombinationWithCtrlAltOrMeta)
{
    // Nothing is stored in the fresh defaults file yet, so this label is the default shortcut.
    EXPECT_EQ(button->text(), QStringLiteral("右 Ctrl × 2"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("录制快捷键"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("快捷输入快捷键"));
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        quint32 keycode;
        quint32 keysym;
        QString storedValue;
        QString shown;
    } rows[] = {
        {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 45, 'K', QStringLiteral("key:45:1179648:Sw=="),
         QStringLiteral("Ctrl+Shift+K")},
        {Qt::Key_Space, Qt::MetaModifier | Qt::AltModifier, 65, KeySyms::space,
         QStringLiteral("key:65:786432:U3BhY2U="), QStringLiteral("Alt+Meta+Space")},
        {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, 36, KeySyms::returnKey,
         QStringLiteral("key:36:1572864:4oap"), QStringLiteral("Ctrl+Alt+↩")},
    };
    // Each row records over the one before, so later rows also show that an existing shortcut can
    // be replaced. The first number in the stored value is the row's keycode: 45, 65, then 36.
    for (const auto& row : rows) {
        button->click();
        EXPECT_EQ(button->text(), QStringLiteral("录制中…"));
        EXPECT_TRUE(controller.isRecordingShortcut());
        press(row.key, row.mods, row.keycode, row.keysym);
        // Lets events posted by the change run before the label is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(stored(), row.storedValue);
        EXPECT_EQ(button->text(), row.shown);
        EXPECT_FALSE(button->isRecording());
        EXPECT_FALSE(controller.isRecordingShortcut());
    }
}

TEST_F(ShortcutRecorderTest, EscapeAndLeavingCancelWithoutWritingAndPlainKeysBeep)
{
    // Writing the default directly, without the button, must also update its label.
    defaults.setValue(QuickCaptureShortcutController::kShortcutKey, QStringLiteral("key:45:1179648:Sw=="));
    QCoreApplication::processEvents();
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Shift+K"));

    button->click();
    press(Qt::Key_A, Qt::ShiftModifier, 38, 'A', QStringLiteral("A"));
    press(Qt::Key_A, Qt::NoModifier, 38, 'a', QStringLiteral("a"));
    press(Qt::Key_Shift, Qt::ShiftModifier, 50, KeySyms::shiftL);
    // Shift+A and plain A beep once each. Shift pressed alone is silent, because it may be the
    // start of a combination.
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(button->isRecording());

    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::MetaModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        // The first pass uses the recording still open from above; the second has to start a new
        // one. Escape cancels even with Meta or Ctrl held, although those modifiers would make
        // another key recordable.
        if (!button->isRecording())
            button->click();
        press(Qt::Key_Escape, mods, 9, KeySyms::escape);
        EXPECT_FALSE(button->isRecording());
        EXPECT_FALSE(controller.isRecordingShortcut());
        EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Shift+K"));
    }

    button->click();
    QTest::mouseClick(other, Qt::LeftButton);
    // Moves the focus explicitly, so the button loses it whatever the simulated click does.
    other->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->isRecording());
    EXPECT_FALSE(controller.isRecordingShortcut());
    EXPECT_EQ(stored(), QStringLiteral("key:45:1179648:Sw=="));
}

TEST_F(ShortcutRecorderTest, WhileRecordingWindowShortcutsAndTheShortcutAreHeld)
{
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    // QTest::keyClick goes through Qt's shortcut handling, which a directly sent event would miss.
    // This first press proves that the shortcut can fire here, so the unchanged count later means
    // it was held back.
    QTest::keyClick(other, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(fired, 1); // the shortcut works when not recording

    // A combination a window already uses is refused as a plain key is: both would fire.
    const std::optional<QString> before = stored();
    button->click();
    QTest::keyClick(button, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(button->isRecording());
    EXPECT_EQ(button->text(), QStringLiteral("录制中…"));
    EXPECT_EQ(stored(), before);
    // So is a menu item's, Shift included; a free one is taken.
    auto* menuItem = new QAction(&window);
    // The action is a child of the window but is added to no menu or widget, so the button has to
    // refuse it without the action being on display.
    menuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    QTest::keyClick(button, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(button->isRecording());
    // And a page's that is not shown now: the schedule page's Ctrl+T would take the key there.
    QTest::keyClick(button, Qt::Key_T, Qt::ControlModifier);
    // Nothing in this test window uses Ctrl+T, so the refusal cannot come from searching the
    // window's own objects.
    EXPECT_EQ(beeps, 3);
    EXPECT_TRUE(button->isRecording());
    QTest::keyClick(button, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+J"));

    // Recording pauses the double tap too.
    button->click();
    // Two presses and releases of the right Ctrl key follow with the manual clock standing still,
    // so they are as close together as a double tap can be. The controller must not handle any of
    // them, and recording must go on.
    const ShortcutKeyEvent down{105, KeySyms::controlR, true, false, KeyModifierFlags::ctrl, 0};
    const ShortcutKeyEvent up{105, KeySyms::controlR, false, false, 0, 0};
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(controller.handleEvent(down));
        EXPECT_FALSE(controller.handleEvent(up));
    }
    EXPECT_TRUE(controller.isRecordingShortcut());
}

// Any of these recorded, the window's key filter would take it for the capture panel from the editor or a text
// field: bold by keyboard, or copy, would stop working.
TEST_F(ShortcutRecorderTest, TheEditorsKeysAndTheStandardEditKeysAreRefused)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } refused[] = {
        {"bold", Qt::Key_B, ctrl},
        {"italic", Qt::Key_I, ctrl},
        {"underline", Qt::Key_U, ctrl},
        {"a larger font", Qt::Key_Plus, ctrlShift},
        {"a smaller font", Qt::Key_Less, ctrlShift},
        {"copy", Qt::Key_C, ctrl},
        {"copy by Insert", Qt::Key_Insert, ctrl},
        {"paste", Qt::Key_V, ctrl},
        {"cut", Qt::Key_X, ctrl},
        {"undo", Qt::Key_Z, ctrl},
        {"redo", Qt::Key_Z, ctrlShift},
        {"select all", Qt::Key_A, ctrl},
        {"delete the word before", Qt::Key_Backspace, ctrl},
        {"delete the word after", Qt::Key_Delete, ctrl},
        {"the next word", Qt::Key_Right, ctrl},
        {"select to the previous word", Qt::Key_Left, ctrlShift},
        {"select to the document's start", Qt::Key_Home, ctrlShift},
    };
    // Compared after the loop to show that no refused key was written, not even for a moment that
    // a later one covered up.
    const std::optional<QString> before = stored();
    // One click serves the whole table, because a refusal leaves recording on.
    button->click();
    int expected = 0;
    for (const auto& row : refused) {
        QTest::keyClick(button, row.key, row.mods);
        // GoogleTest evaluates each argument once, so the increment is sound here and asks for
        // exactly one more beep per row.
        EXPECT_EQ(beeps, ++expected) << row.what;
        EXPECT_TRUE(button->isRecording()) << row.what;
    }
    EXPECT_EQ(stored(), before);
    // A combination nothing uses is still taken.
    QTest::keyClick(button, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    // An unchanged count shows that the accepted combination made no beep.
    EXPECT_EQ(beeps, expected);
    EXPECT_FALSE(button->isRecording());
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Alt+J"));
}

} // namespace
} // namespace pinwharf::test
