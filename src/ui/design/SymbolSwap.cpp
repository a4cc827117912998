/*
 * Renders single frames of a symbol change from a progress value alone, keeping no state between
 * calls, so the caller drives the timing. The pixmap version sets up a transparent canvas and
 * hands it to the painter version.
 */
#include "ui/design/SymbolSwap.h"

#include "ui/design/Icons.h"

#include <QtCore/QPointF>
#include <QtGui/QPainter>

#include <algorithm>

namespace pinwharf {

void paintSymbolSwap(QPainter& p, const QRectF& square, const QString& before, const QColor& beforeColor,
                     const QString& now, const QColor& nowColor, double progress, qreal ratio)
{
    const double swap = std::clamp(progress, 0.0, 1.0);
    const int side = int(square.width());
    const auto draw = [&](const QString& symbol, const QColor& color, double scale, double opacity) {
        if (opacity <= 0 || scale <= 0 || symbol.isEmpty())
            return;
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(p.opacity() * opacity);
        p.translate(square.center());
        p.scale(scale, scale);
        p.drawPixmap(QPointF(-side / 2.0, -side / 2.0), symbolPixmap(symbol, side, color, ratio));
        p.restore();
    };
    draw(before, beforeColor, 1 - swap, 1 - swap);
    // The new symbol starts at half size and the old one shrinks to nothing: at progress 0.5 the
    // old is drawn at scale 0.5 and the new at 0.75, both at half opacity.
    draw(now, nowColor, 0.5 + 0.5 * swap, swap);
}

QPixmap symbolSwapPixmap(const QString& before, const QColor& beforeColor, const QString& now, const QColor& nowColor,
                         int side, double progress, qreal ratio)
{
    QPixmap frame(QSize(side, side) * ratio);
    // Must be set before the painter opens, so that coordinates 0 to `side` span all `side *
    // ratio` device pixels.
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    paintSymbolSwap(p, QRectF(0, 0, side, side), before, beforeColor, now, nowColor, progress, ratio);
    return frame;
}

} // namespace pinwharf
