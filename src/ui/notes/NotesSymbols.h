#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace pinwharf {

/// The symbols of the notes page ("square.and.pencil", "checkmark.circle.fill", "pin.slash", …): the design's
/// own icon when it has one, else the page's drawing. An unknown name gives a null pixmap.
[[nodiscard]] QPixmap notesSymbolPixmap(const QString& symbolName, int logicalSize, const QColor& color,
                                        qreal devicePixelRatio = 1.0);
[[nodiscard]] QIcon notesSymbolIcon(const QString& symbolName, const QColor& color);

} // namespace pinwharf
