#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

struct ScreenshotRequest {
    QString page;
    QString outPath;
    QSize size{1200, 800};
};

/// Reads "--screenshot PAGE --out FILE.png [--size WxH]"; nullopt when the arguments ask for no screenshot.
/// An error text when they are malformed.
[[nodiscard]] std::optional<ScreenshotRequest> parseScreenshotArguments(const QStringList& args, QString* error);

/// The pages that can be rendered: "root" (the window as it was left), every tab, "settings-window", and
/// "settings-window:<case>" for each detail page ("settings-window:homeDisplay"), drawn over the window,
/// "memory-review", the review sheet over the main window, then the notes page's sheets.
[[nodiscard]] QStringList screenshotPages();
/// "collection:<id>": the page of that collection (the selection string of an existing one).
[[nodiscard]] bool isCollectionScreenshot(const QString& page);
/// "image-preview", "gallery" and "merge-game": the notes page with that sheet open over it.
[[nodiscard]] bool isNotesSheetScreenshot(const QString& page);

} // namespace pinwharf
