/*
 * Checks how a window's client area is moved and shrunk until its frame fits the available part of
 * a screen. A table passes plain rectangles to fittedClientGeometry, and a second test calls
 * keepWindowsInsideScreens, shows a real oversized widget and measures where its frame ends.
 */
#include "ui/design/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

namespace pinwharf {
namespace {

TEST(WindowPlacementTest, TheFrameEndsInsideTheWorkArea)
{
    const QMargins title(0, 24, 0, 0);
    const QRect screen(0, 0, 1600, 1000);
    struct Case {
        const char* what;
        QRect client;
        QMargins margins;
        QSize minimum;
        QRect available;
        QRect expected;
    };
    // Client rectangles leave out the frame, so the margins count against the edges. In the last
    // case 900 + 200 + 4 reaches 1104 on a screen 1080 high, so y drops by 24 to 876.
    const Case cases[] = {
        {"inside stays", {100, 100, 620, 720}, title, {}, screen, {100, 100, 620, 720}},
        {"below the bottom moves up", {300, 295, 620, 720}, title, {}, screen, {300, 280, 620, 720}},
        {"past the right moves left", {1200, 100, 620, 720}, title, {}, screen, {980, 100, 620, 720}},
        {"under the top bar moves down", {100, 10, 620, 720}, title, {}, {0, 30, 1600, 970}, {100, 54, 620, 720}},
        {"too high shrinks", {0, 0, 620, 1100}, title, {560, 600}, screen, {0, 24, 620, 976}},
        {"not below the minimum, top-left kept", {0, 0, 620, 720}, title, {560, 600}, {0, 0, 500, 500},
         {0, 24, 560, 600}},
        {"a second screen", {2000, 900, 300, 200}, {4, 30, 4, 4}, {}, {1600, 0, 1920, 1080}, {2000, 876, 300, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedClientGeometry(c.client, c.margins, c.minimum, c.available), c.expected) << c.what;
}

TEST(WindowPlacementTest, AShownWindowTallerThanTheScreenFitsInsideIt)
{
    keepWindowsInsideScreens();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    QWidget window;
    // Larger than the work area in both directions, so moving the window cannot be enough and it
    // has to shrink.
    window.resize(available.width() + 200, available.height() + 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(available.contains(window.frameGeometry())) << window.frameGeometry().y();
    // Room for a frame the window manager has yet to add (a platform that frames at once is checked above).
    if (window.frameGeometry() == window.geometry()) {
        EXPECT_LE(window.geometry().bottom() + 4, available.bottom());
    }
}

} // namespace
} // namespace pinwharf
