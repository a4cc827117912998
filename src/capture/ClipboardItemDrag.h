#pragma once

#include "model/ClipboardHistoryItem.h"

#include <memory>

class QMimeData;
class QObject;

namespace pinwharf {

/// The marker format every dragged station item carries: "application/x-" + the desktop file name (the
/// application identifier) + ".clipboard-item", with empty data.
[[nodiscard]] const QString& clipboardItemType();

/// The data of a drag out of the station: a text item's text (empty when it has none); an image or file item's
/// stored file, else its export, as a URL, else an image item's decoded image. Each of these carries the marker;
/// an item with nothing to offer gives empty data without it.
[[nodiscard]] std::unique_ptr<QMimeData> makeItemProvider(const ClipboardHistoryItem& item,
                                                          const QString& exportsFolder = {});

/// Whether a drag is a station item from this process. X11 cannot keep a format from other processes, so the
/// marker counts only when the drag started here (`dragSource` non-null).
[[nodiscard]] bool carriesClipboardItem(const QMimeData& data, const QObject* dragSource);

} // namespace pinwharf
