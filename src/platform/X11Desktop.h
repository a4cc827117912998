#pragma once

#include <QtCore/QtGlobal>
#include <QtCore/QString>
#include <QtCore/Qt>

namespace pinwharf {

/// What the window manager and the X server are asked for directly, where Qt has no flag: desktops, the
/// above state of a mapped window, the user time of an activation and the pointer's buttons. Every call does
/// nothing (or answers nothing) when the application does not run on the xcb platform.
namespace X11Desktop {

/// The application runs on the xcb platform with a connection.
[[nodiscard]] bool isAvailable();

/// The buttons held now, anywhere on the display (also during another program's drag).
[[nodiscard]] Qt::MouseButtons pointerButtons();

/// Before the first map: every desktop (`_NET_WM_DESKTOP` 0xFFFFFFFF) and the sticky state.
void prepareForAllDesktops(quintptr window);
/// A mapped window: asks the window manager for every desktop and the sticky state.
void requestAllDesktops(quintptr window);
/// A mapped window: adds or removes `_NET_WM_STATE_ABOVE` through the window manager.
void requestKeepAbove(quintptr window, bool above);
/// The X time of the user action that shows the window, so focus-stealing prevention lets it through.
void setUserTime(quintptr window, quint32 time);

} // namespace X11Desktop

} // namespace pinwharf
