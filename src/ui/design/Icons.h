#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

class QSvgRenderer;

namespace pinwharf {

/// Our own icon for a symbol name used in the design ("arrow.up.circle", "camera.fill", "icloud"), drawn
/// in `color` at `logicalSize` × `logicalSize`. An unknown name gives a null pixmap.
/// `renderer`'s drawing (black shapes) filled with `color`, `logicalSize` points square.
[[nodiscard]] QPixmap tintedSvgPixmap(QSvgRenderer& renderer, int logicalSize, const QColor& color,
                                      qreal devicePixelRatio, bool antialiased = false);
[[nodiscard]] QPixmap symbolPixmap(const QString& symbolName, int logicalSize, const QColor& color,
                                   qreal devicePixelRatio = 1.0);
[[nodiscard]] QIcon symbolIcon(const QString& symbolName, const QColor& color);
/// The resource path behind a symbol name, or empty.
[[nodiscard]] QString symbolResourcePath(const QString& symbolName);

} // namespace pinwharf
