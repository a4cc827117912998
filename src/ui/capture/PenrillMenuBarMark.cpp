/*
 * Paints the tray mark as a vector shape and keeps each result in a process-wide table keyed by
 * scheme and scale. icon() collects two sizes from image(), which takes its colour from
 * symbolColor(), so other tray symbols can match the mark.
 */
#include "ui/capture/PenrillMenuBarMark.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace pinwharf {

QColor PenrillMenuBarMark::symbolColor(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
}

QImage PenrillMenuBarMark::image(ColorScheme scheme, int scale)
{
    // GUI thread only, like the tray.
    static QHash<int, QImage> drawn;
    // Distinct while the scale stays below 16: scheme value 1 at scale 2 gives 18.
    const int key = int(scheme) * 16 + scale;
    if (const auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QImage mark(kSize * scale, kSize * scale, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    {
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // Moves the origin to (9, 9), so that each rotation turns the bar about the image's
        // centre.
        painter.translate(kSize / 2.0, kSize / 2.0);
        QPainterPath bar;
        bar.setFillRule(Qt::WindingFill);
        // The corner radius 1.1 is half the width 2.2, which makes both ends half circles.
        bar.addRoundedRect(QRectF(-1.1, 3.1, 2.2, 5.1), 1.1, 1.1);
        for (int k = 0; k < 8; ++k) {
            painter.save();
            painter.rotate(k * 45.0);
            painter.fillPath(bar, symbolColor(scheme));
            painter.restore();
        }
    }
    // Set after painting: the painter has already scaled by hand, and an earlier ratio would scale
    // twice.
    mark.setDevicePixelRatio(scale);
    drawn.insert(key, mark);
    return mark;
}

QIcon PenrillMenuBarMark::icon(ColorScheme scheme)
{
    QIcon icon;
    for (int scale : {1, 2})
        icon.addPixmap(QPixmap::fromImage(image(scheme, scale)));
    return icon;
}

} // namespace pinwharf
