#pragma once

#include "model/ClipboardHistoryItem.h"
#include "platform/Date.h"

#include <optional>

namespace pinwharf {

/// The last path component of `name` taken as a path, unless `name` is absent or that component is empty, "."
/// or ".."; then `fallback`.
[[nodiscard]] QString safeClipboardFileName(const std::optional<QString>& name, const QString& fallback);

/// The name a station item's bytes are stored and exported under: "图片.png" and "文件" stand in for no name.
[[nodiscard]] QString clipboardStoredFileName(const ClipboardHistoryItem& item);

/// The item's "filePath" when something exists there, else none.
[[nodiscard]] std::optional<QString> storedFileURL(const ClipboardHistoryItem& item);

/// The private cache base + "/Pinwharf-Exports".
[[nodiscard]] QString clipboardExportsFolder();

/// Writes the item's bytes (`fileData`, else `imageData`) to exports folder + upper-case id + stored name and
/// returns that path; none without bytes, or when the folder is refused or the write fails. Safe to run on
/// several threads at once: each write goes to a unique temporary file renamed over the target.
[[nodiscard]] std::optional<QString> writeExportFile(const ClipboardHistoryItem& item,
                                                     const QString& exportsFolder = clipboardExportsFolder());

/// Removes what lies directly in `exportsFolder` and was last modified more than seven days before `now`,
/// never following a link: a link is unlinked, a folder emptied without crossing links. Returns how many
/// entries went.
int sweepExpiredExports(const QString& exportsFolder, Date now);

} // namespace pinwharf
