#pragma once

#include <QtCore/QUrl>

#include <functional>

namespace pinwharf {

/// Opens a destination that came from outside (an update's page) in the desktop's browser, and only when it
/// is an https URL with a host; anything else is refused and logged. Returns whether it was opened.
bool openExternalUrl(const QUrl& url);
[[nodiscard]] bool isOpenableExternalUrl(const QUrl& url);

/// Opens a web address that came from outside (an imported article's source) in the desktop's browser, only
/// when it is an http or https URL with a host; anything else is refused and logged. Returns whether it was
/// opened.
bool openWebUrl(const QUrl& url);
[[nodiscard]] bool isOpenableWebUrl(const QUrl& url);

/// Replaces the desktop opener (tests); an empty function restores it.
void setExternalUrlOpenerForTesting(std::function<bool(const QUrl&)> opener);

} // namespace pinwharf
