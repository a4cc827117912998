/*
 * Paints one frame of a symbol change, the old symbol shrinking and fading out beneath the new one
 * as it grows and fades in.
 */
#include "ui/station/SymbolSwap.h"

#include "ui/design/Icons.h"

#include <QtCore/QPointF>
#include <QtGui/QPainter>

#include <algorithm>

namespace pinwharf {

QPixmap symbolSwapPixmap(const QString& before, const QColor& beforeColor, const QString& now, const QColor& nowColor,
                         int side, double progress, qreal ratio)
{
    const double swap = std::clamp(progress, 0.0, 1.0);
    QPixmap frame(QSize(side, side) * ratio);
    // Set before painting, so the drawing below works in logical units of `side`.
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto draw = [&](const QString& symbol, const QColor& color, double scale, double opacity) {
        // Skips the new symbol at progress 0 and the old one at 1.
        if (opacity <= 0 || scale <= 0)
            return;
        p.save();
        p.setOpacity(opacity);
        p.translate(side / 2.0, side / 2.0);
        p.scale(scale, scale);
        p.drawPixmap(QPointF(-side / 2.0, -side / 2.0), symbolPixmap(symbol, side, color, ratio));
        p.restore();
    };
    draw(before, beforeColor, 1 - swap, 1 - swap);
    // At progress 0.5 the new symbol has scale 0.75, opacity 0.5.
    draw(now, nowColor, 0.5 + 0.5 * swap, swap);
    return frame;
}

} // namespace pinwharf
