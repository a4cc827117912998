#pragma once

#include <QtCore/QMargins>
#include <QtCore/QRect>
#include <QtCore/QSize>

class QWidget;

namespace pinwharf {

/// The client geometry that puts a window's whole frame inside `available` (a screen's work area).
/// `client`: where the window would go; `margins`: its frame around the client area (title bar
/// included); `minimum`: the smallest client size. The client first shrinks to fit, never below
/// `minimum`, then moves in; when not even the minimum fits, the frame's top-left corner stays inside.
/// Example: a 620 × 720 client under a 24-pixel title at y 295, on a work area 0–1000 high, moves to
/// y 256 (its frame then ends at 1000).
[[nodiscard]] QRect fittedClientGeometry(QRect client, QMargins margins, QSize minimum, QRect available);

/// Shrinks and moves a top-level `window` so that its frame lies inside the work area of the screen it
/// opens on: its parent window's, else the active window's, else the one under the pointer. A window
/// that was never placed is first centred over that parent or active window (or the screen).
/// Before the window manager has framed it, the frame of another window stands in for its own.
void placeInsideScreen(QWidget* window);

/// Applies `placeInsideScreen` to every window and dialog of the application each time it is shown
/// (popups, menus and tooltips place themselves). Call once, after the QApplication exists.
void keepWindowsInsideScreens();

} // namespace pinwharf
