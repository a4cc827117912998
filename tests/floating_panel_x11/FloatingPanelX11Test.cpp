/*
 * Runs the capture panel against a real X server and window manager. Input comes from xdotool, the
 * shortcut controller turns key events into toggles of the panel held by `services`, and xprop
 * shows what the window manager made of it. The gaps between taps are measured on the fixture's
 * clock, which the tests move by hand, while the effects of the server and the window manager
 * arrive in real time and are polled with `waitUntil`. Both objects are built for each test, and
 * the controller must be connected to the services before a key can have an effect.
 */
#include "../floating_capture/FloatingCaptureFixture.h"

#include "capture/QuickCaptureShortcutController.h"
#include "platform/UserDefaults.h"
#include "platform/X11Desktop.h"
#include "ui/capture/FloatingCaptureServices.h"
#include "ui/design/AppShortcuts.h"
#include "ui/design/WharfPillSegmentedControl.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtGui/QCursor>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace pinwharf::test {
namespace {

/// xdotool's XTEST input, which also reaches XInput2 raw-event listeners.
void xdotool(const QStringList& arguments)
{
    // The call blocks until the tool has exited, and a tool that cannot be started gives a nonzero
    // result as well. ASSERT leaves just this helper: the test records the failure and goes on.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(u' ').toStdString();
}

// Asks the server for one property of a window, so the answer is what the window manager recorded
// and not what Qt believes.
QString xprop(quintptr window, const QString& property)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

class FloatingPanelX11Test : public FloatingCaptureFixture {
protected:
    FloatingPanelX11Test()
    {
        services = std::make_shared<FloatingCaptureServices>(environment());
        controller = QuickCaptureShortcutController::forApplication(UserDefaults::standard(), clock);
        services->startShortcutMonitor(*controller);
    }
    // The controller goes first and the services after it, both before the base fixture whose
    // clock and environment they were given.
    ~FloatingPanelX11Test() override
    {
        controller.reset();
        services.reset();
    }

    /// Presses and releases a key, and waits until the controller has handled both events.
    void tapKey(const QString& key)
    {
        // Read before the keys are sent, so that a quickly handled event is not missed; press and
        // release add two. Without the wait, `doubleTap` could move the clock while the first tap
        // is still on its way.
        const quint64 before = controller->handledEventCount();
        xdotool({QStringLiteral("keydown"), key});
        xdotool({QStringLiteral("keyup"), key});
        EXPECT_TRUE(waitUntil([&] { return controller->handledEventCount() >= before + 2; }));
    }
    /// By keycode: named, xdotool would press the left Ctrl along with a modifier key.
    void doubleTap(double gap)
    {
        tapKey(rightCtrlKeycode());
        // The gap exists on the fixture's clock alone, so a slow xdotool cannot turn a double tap
        // into two single ones.
        clock.advance(gap);
        tapKey(rightCtrlKeycode());
    }
    /// Xvfb's default keymap.
    static QString rightCtrlKeycode() { return QStringLiteral("105"); }
    [[nodiscard]] quintptr panelWindow() const { return services->panel().window()->winId(); }
    [[nodiscard]] bool isAbove() const
    {
        // The output repeats the name of the property asked for, so the search must be for the
        // longer name that ends in ABOVE.
        return xprop(panelWindow(), QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_ABOVE"));
    }

    std::shared_ptr<FloatingCaptureServices> services;
    std::unique_ptr<QuickCaptureShortcutController> controller;
};

TEST_F(FloatingPanelX11Test, RightCtrlDoubleTapTogglesThePanelOnEveryDesktopAtThePointer)
{
    ASSERT_TRUE(X11Desktop::isAvailable());
    ASSERT_EQ(controller->inputMonitoringState(), QuickCaptureInputMonitoringState::granted);
    // The panel is expected to open at this point, and the numbers in the frame checks below
    // derive from it.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("700"), QStringLiteral("500")});

    // A gap of 0.5 is too long for a double tap, while 0.3 is short enough.
    doubleTap(0.5);
    EXPECT_FALSE(services->isPanelVisible());
    // With Shift held, even the short gap must not count, as the key is then part of a
    // combination.
    xdotool({QStringLiteral("keydown"), QStringLiteral("Shift_L")});
    doubleTap(0.3);
    xdotool({QStringLiteral("keyup"), QStringLiteral("Shift_L")});
    EXPECT_FALSE(services->isPanelVisible());

    // Moves well past the double-tap gap, so that the first tap below cannot pair with one from
    // the attempts above.
    clock.advance(1);
    doubleTap(0.3);
    ASSERT_TRUE(services->isPanelVisible());
    QWidget* window = services->panel().window();
    // The frame settles once the window manager has framed and placed the window: wait for the final place.
    ASSERT_TRUE(waitUntil([&] {
        // With the pointer at 700, 500, the frame has to span x 700, reach over a point 20 below
        // the pointer, and not begin above it.
        const QRect frame = window->frameGeometry();
        return frame.contains(700, 520) && frame.top() >= 500;
    }))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    EXPECT_GE(window->frameGeometry().top(), 500);
    // This is 0xFFFFFFFF, the value the window manager hints define as "on all desktops".
    EXPECT_TRUE(xprop(panelWindow(), QStringLiteral("_NET_WM_DESKTOP")).contains(QLatin1String("4294967295")));
    EXPECT_TRUE(waitUntil([&] { return isAbove(); }));

    // Focused, the panel hears the taps through the application: they toggle exactly once.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    clock.advance(1);
    doubleTap(0.3);
    // If one double tap were counted on both ways, the panel would toggle twice and still be
    // visible.
    EXPECT_FALSE(services->isPanelVisible());

    // Unpinning and pinning go through the window manager, across close and show, and the panel stays put.
    services->showFloatingPanel(std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(waitUntil([&] { return isAbove(); }));
    // Changing the state must not make the window manager place the window anew, so the position
    // is compared after unpinning.
    const QPoint place = window->pos();
    services->panel().captureView()->pinButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !isAbove(); }));
    EXPECT_EQ(window->pos(), place);
    window->close();
    services->showFloatingPanel(std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    // Showing the panel again must not bring back the pinned state: the choice outlives the close.
    EXPECT_FALSE(isAbove());
    services->panel().captureView()->pinButton()->click();
    EXPECT_TRUE(waitUntil([&] { return isAbove(); }));

    // The folder is set by the build as a string literal. The picture is there to be looked at; no
    // check depends on it.
    const QString dir = QStringLiteral(PINWHARF_PANEL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    window->grab().save(dir + QStringLiteral("/floating-panel.png"));
}

/// A real click of the first button at `local` in `widget`, through the X server and the window manager.
void clickAt(QWidget* widget, QPoint local)
{
    // xdotool moves the pointer in screen coordinates, so the point is converted from the widget's
    // own.
    const QPoint global = widget->mapToGlobal(local);
    xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

TEST_F(FloatingPanelX11Test, ClicksReachTheModeSegmentsTheSaveButtonAndThePin)
{
    services->showFloatingPanel(QPoint(600, 400));
    QWidget* window = services->panel().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The click positions are computed from where the window is, so the window manager has to be
    // done with it first.
    ASSERT_TRUE(waitUntil([&] { return isAbove(); }));
    UnifiedCaptureView* view = services->panel().captureView();
    WharfPillSegmentedControl* modes = view->modeControl();

    clickAt(modes, modes->pillRect(1).center().toPoint());
    EXPECT_TRUE(waitUntil([&] { return view->mode() == UnifiedCaptureView::Mode::clipboard; }));
    // Back to the memo mode, which the rest of the test needs; hence ASSERT here and EXPECT above.
    clickAt(modes, modes->pillRect(0).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return view->mode() == UnifiedCaptureView::Mode::memo; }));

    // Text and a pasted picture, saved by the button.
    // The panel keeps its own draft, apart from the fixture's.
    services->store().setText(QStringLiteral("点击保存"));
    view->addImageAttachment(pngOfSize(4, 4), QStringLiteral("clipboard-image.png"), QStringLiteral("image/png"));
    // The save button follows the draft through events, so its state is right only after they have
    // run.
    settle();
    ASSERT_TRUE(view->saveButton()->isEnabled());
    clickAt(view->saveButton(), view->saveButton()->rect().center());
    // The services were built from the fixture's environment, so their note lands in the fixture's
    // store although the draft is a separate one.
    ASSERT_TRUE(waitUntil([&] { return notes().size() == 1; }));
    EXPECT_EQ(bodyOf(notes().first()), QStringLiteral("点击保存"));
    EXPECT_EQ(notes().first().attachments.size(), 1);

    clickAt(view->pinButton(), view->pinButton()->rect().center());
    // Checks both sides: the view's own flag and the state the window manager holds.
    EXPECT_TRUE(waitUntil([&] { return !view->isPinned() && !isAbove(); }));
}

TEST_F(FloatingPanelX11Test, PointerQuerySeesButtonsHeldOutsideTheApplication)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("1000")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    // This test shows no panel, so Qt has no mouse event to learn from and the answer has to come
    // from the server.
    EXPECT_EQ(X11Desktop::pointerButtons(), Qt::MouseButtons(Qt::LeftButton));
    // The button state belongs to the server and would outlast this test, so it has to be
    // released.
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_EQ(X11Desktop::pointerButtons(), Qt::MouseButtons(Qt::NoButton));
}

TEST_F(FloatingPanelX11Test, TheRecordedCombinationWinsOverAPageShortcutWithTheSameKeys)
{
    // Ctrl+T, recorded before the schedule page (whose key it is) was ever shown.
    UserDefaults::standard().setValue(QuickCaptureShortcutController::kShortcutKey,
                                      QuickCaptureShortcut::keyCombination(28, KeyModifierFlags::ctrl,
                                                                           QStringLiteral("T")).storageValue());
    // Lets the controller hear of the changed setting before its shortcut is read.
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller->shortcut().isKeyCombination);

    QWidget page;
    auto* field = new QLineEdit(&page);
    int pageKeys = 0;
    auto* pageKey = new QShortcut(QKeySequence(AppShortcuts::scheduleToday), &page);
    QObject::connect(pageKey, &QShortcut::activated, [&] { ++pageKeys; });
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    // Keys that slipped past the controller would go to the page's shortcut or to the focused
    // field, so both are watched.
    field->setFocus();

    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+t")});
    EXPECT_TRUE(waitUntil([&] { return services->isPanelVisible(); }));
    EXPECT_EQ(pageKeys, 0);
    EXPECT_TRUE(field->text().isEmpty());
    // The defaults are shared by the whole process, and a combination left here could replace the
    // double tap in later tests.
    UserDefaults::standard().removeValue(QuickCaptureShortcutController::kShortcutKey);
}

} // namespace
} // namespace pinwharf::test
