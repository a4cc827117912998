#pragma once

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtCore/QRectF>
#include <QtCore/QString>

class QPainter;

namespace pinwharf {

/// Draws one frame of a symbol replacing another in `square`: the old symbol shrinks and fades away while the
/// new one grows in from half size; `progress` 0 shows the old, 1 only the new.
void paintSymbolSwap(QPainter& painter, const QRectF& square, const QString& before, const QColor& beforeColor,
                     const QString& now, const QColor& nowColor, double progress, qreal ratio);

/// The same frame on a transparent square of `side`.
[[nodiscard]] QPixmap symbolSwapPixmap(const QString& before, const QColor& beforeColor, const QString& now,
                                       const QColor& nowColor, int side, double progress, qreal ratio);

} // namespace pinwharf
