#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace pinwharf {

/// The symbols of the note list, its toolbar items and the inspector ("pin.fill", "paperclip", "tag",
/// "sidebar.right", "folder.badge.plus", …), in the line style of the app's icon set; names the design's
/// set already has ("trash", "note.text", "xmark.circle.fill") come from there. Drawn in `color` at
/// `logicalSize` × `logicalSize`; an unknown name gives a null pixmap. Pixmaps are cached, so rows may ask
/// for them on every paint.
[[nodiscard]] QPixmap noteSymbolPixmap(const QString& name, int logicalSize, const QColor& color,
                                       qreal devicePixelRatio = 1.0);
[[nodiscard]] QIcon noteSymbolIcon(const QString& name, const QColor& color);

} // namespace pinwharf
