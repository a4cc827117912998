/*
 * Computes the look of cards on the merge table and paints it: surface, reveal burst, shine band
 * and empty slot. Small functions turn reveal progress into a scale, an opacity or a yes/no,
 * without touching any painter. The paint functions take such progress values directly and bracket
 * their changes with save and restore, so the caller's painter state survives. The burst asks
 * mergeBurstOpacity for its own fade, while the shine band relies on the caller to have checked
 * mergeShineSweepVisible and set a clip.
 */
#include "ui/mergegame/MergeCardVisuals.h"

#include "ui/design/Icons.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pinwharf {

namespace {

QColor mergeUnitColor(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QColor mergeWhite(double alpha)
{
    return mergeUnitColor(1, 1, 1, alpha);
}

QPainterPath mergeRoundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QLinearGradient MergePalette::mergeGoldGradient(const QRectF& rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, mergeGoldLight);
    g.setColorAt(0.5, QColor(226, 182, 90));
    g.setColorAt(1, mergeGoldDeep);
    return g;
}

QLinearGradient MergePalette::tintGradient(int index, const QRectF& rect)
{
    // Each row holds the start colour's red, green and blue, then the end colour's, all from 0 to
    // 1.
    static const std::array<std::array<double, 6>, 6> pairs{{
        {1.00, 0.97, 0.86, 0.99, 0.93, 0.74},
        {0.88, 0.97, 0.94, 0.78, 0.93, 0.88},
        {0.92, 0.94, 1.00, 0.83, 0.88, 0.99},
        {1.00, 0.92, 0.92, 0.99, 0.84, 0.84},
        {0.95, 0.92, 1.00, 0.89, 0.83, 0.99},
        {0.97, 0.97, 0.94, 0.92, 0.92, 0.86},
    }};
    // An index outside the table takes the nearest row instead of reading past the array: -1 uses
    // row 0 and 9 uses row 5.
    const auto& p = pairs[size_t(std::clamp(index, 0, 5))];
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, mergeUnitColor(p[0], p[1], p[2]));
    g.setColorAt(1, mergeUnitColor(p[3], p[4], p[5]));
    return g;
}

double mergeCardFaceScale(double pop, double restingScale)
{
    const double p = std::clamp(pop, 0.0, 1.0);
    // The sine term is zero at both ends, so the overshoot leaves the start and resting sizes
    // alone. At pop 0.25 the sum is 0.82 + 0.045 + 0.212, about 1.08.
    return (0.82 + 0.18 * p + 0.3 * std::sin(std::numbers::pi * p)) * restingScale;
}

double mergeRevealOpacity(double pop)
{
    // Full opacity is reached at pop 0.4, before the scale has peaked; pop 0.2 gives 0.5.
    return std::min(1.0, 2.5 * std::clamp(pop, 0.0, 1.0));
}

bool mergeRevealActive(double pop, double shine)
{
    // Either value alone keeps the reveal active, so a finished pop does not cut off a shine still
    // running.
    return pop < 0.999 || shine < 0.999;
}

bool mergeShineSweepVisible(double pop, double shine)
{
    // These limits belong to the mapping in paintMergeShineSweep, where 0.2 becomes 0 and 0.95
    // becomes 1. Change them together.
    return mergeRevealActive(pop, shine) && shine > 0.2 && shine < 0.95;
}

double mergeBurstOpacity(double progress)
{
    const double d = std::clamp(progress, 0.0, 1.0);
    if (d < 0.18)
        return d / 0.18;
    // The fade spreads over the remaining 0.82: progress 0.59 gives 1 - 0.41 / 0.82 = 0.5. The max
    // stops rounding from producing a negative opacity at the end.
    return std::max(0.0, 1 - (d - 0.18) / 0.82);
}

void paintMergeGlassSurface(QPainter& painter, const QRectF& rect, double cornerRadius, int tintIndex,
                            double selectionWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Tint and sheen fill the same path, so their edges coincide.
    const QPainterPath shape = mergeRoundedPath(rect, cornerRadius);
    // Glass takes its reduce-transparency form here: no material layer, opaque tint.
    painter.fillPath(shape, MergePalette::tintGradient(tintIndex, rect));
    QLinearGradient sheen(rect.topLeft(), rect.bottomRight());
    sheen.setColorAt(0, mergeWhite(0.22));
    sheen.setColorAt(1, mergeWhite(0));
    painter.fillPath(shape, sheen);
    QLinearGradient border(rect.topLeft(), rect.bottomRight());
    border.setColorAt(0, mergeWhite(0.88));
    border.setColorAt(1, mergeWhite(0.25));
    painter.setPen(QPen(QBrush(border), 1));
    painter.setBrush(Qt::NoBrush);
    // A stroke straddles its path, so the 1 wide border is inset by half its width to stay inside
    // rect. The radius shrinks by the same amount to keep the corners concentric.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    if (selectionWidth > 0) {
        // The ring follows the border's rule for any width: a width of 3 insets by 1.5, leaving
        // the outer edge on rect. It is drawn last and covers the border.
        const double half = selectionWidth / 2;
        painter.setPen(QPen(MergePalette::mergeGold, selectionWidth));
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), cornerRadius - half, cornerRadius - half);
    }
    painter.restore();
}

void paintMergeBurst(QPainter& painter, QPointF centre, double progress)
{
    const double d = std::clamp(progress, 0.0, 1.0);
    const double opacity = mergeBurstOpacity(d);
    if (opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplying keeps a fade the caller has already set on the painter.
    painter.setOpacity(painter.opacity() * opacity);
    // Plus adds colours, so the glow and rays brighten what lies below and each other where they
    // overlap.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    // With the origin at the centre, the scales and rotations below all pivot there.
    painter.translate(centre);
    {
        painter.save();
        // The glow grows from 0.45 to 1.2, a radius of 67.5 to 180. The inner save and restore
        // keep this scale from multiplying into that of the rays.
        const double s = 0.45 + 0.75 * d;
        painter.scale(s, s);
        QRadialGradient glow(QPointF(0, 0), 150);
        glow.setColorAt(0, mergeUnitColor(1.0, 0.93, 0.70, 0.75));
        // The rim is fully transparent, so the disc ends without a visible edge.
        QColor outer = MergePalette::mergeGold;
        outer.setAlphaF(0);
        glow.setColorAt(1, outer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(0, 0), 150, 150);
        painter.restore();
    }
    const double ring = 0.55 + 0.6 * d;
    painter.scale(ring, ring);
    // Sixteen steps of 22.5 degrees close the circle, with long wide rays alternating with short
    // narrow ones.
    for (int i = 0; i < 16; ++i) {
        const bool even = i % 2 == 0;
        const double w = even ? 5 : 2.5;
        const double h = even ? 170 : 120;
        const double up = even ? 95 : 78;
        painter.save();
        // Progress turns the whole wheel by up to 32 degrees. The save around each ray keeps the
        // angles from adding up.
        painter.rotate(22.5 * i + 32 * d);
        // The ray's middle lies `up` above the origin: an even ray spans y from -180 to -10, an
        // odd one from -138 to -18.
        const QRectF ray(-w / 2, -up - h / 2, w, h);
        // The gradient runs from the inner end outwards, clear at both tips and strongest halfway.
        QLinearGradient fill(ray.bottomLeft(), ray.topLeft());
        QColor c = MergePalette::mergeGoldLight;
        c.setAlphaF(0);
        fill.setColorAt(0, c);
        c.setAlphaF(0.7f);
        fill.setColorAt(0.5, c);
        c.setAlphaF(0);
        fill.setColorAt(1, c);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(ray, w / 2, w / 2);
        painter.restore();
    }
    painter.restore();
}

void paintMergeShineSweep(QPainter& painter, const QRectF& rect, double shine)
{
    const double t = (shine - 0.2) / 0.75;
    const double w = rect.width();
    const double h = rect.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    // Over the sweep the band's centre moves from 0.7 widths left of the card's centre to 1.2
    // widths right of it. Translating before rotating keeps that path horizontal and tilts the
    // band about its own middle.
    painter.translate(rect.center() + QPointF((1.9 * t - 0.7) * w, -0.3 * h));
    painter.rotate(18);
    // The band is taller than the card and overhangs it, which is why a clip is needed.
    const QRectF band(-0.275 * w, -0.8 * h, 0.55 * w, 1.6 * h);
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, mergeWhite(0));
    g.setColorAt(0.25, mergeWhite(0.8));
    g.setColorAt(0.5, mergeUnitColor(0.72, 0.90, 1.00, 0.4));
    g.setColorAt(0.75, mergeUnitColor(1.00, 0.85, 0.95, 0.25));
    g.setColorAt(1, mergeWhite(0));
    painter.fillRect(band, g);
    painter.restore();
}

void paintMergeEmptySlot(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setBrush(mergeWhite(0.03));
    QPen dash(mergeWhite(0.16), 1.5);
    // Qt's default square cap would lengthen each dash into the gaps.
    dash.setCapStyle(Qt::FlatCap);
    // Dash lengths count in pen widths, so dividing by 1.5 gives 7 on and 6 off in painter units.
    dash.setDashPattern({7 / 1.5, 6 / 1.5});
    painter.setPen(dash);
    painter.drawRoundedRect(inner, 12, 12);
    const int size = 22;
    // Rendering the symbol is costly and the slot is drawn every frame.
    static QHash<qreal, QPixmap> plusByRatio;
    // The ratio is the only thing that varies between these pixmaps, so it suffices as the key. A
    // screen with another ratio gets its own entry, which then stays for the life of the process.
    const qreal ratio = painter.device()->devicePixelRatioF();
    auto found = plusByRatio.find(ratio);
    if (found == plusByRatio.end())
        found = plusByRatio.insert(ratio, symbolPixmap(QStringLiteral("plus"), size, mergeWhite(0.18), ratio));
    const QPixmap& plus = found.value();
    painter.drawPixmap(QPointF(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0), plus);
    painter.restore();
}

} // namespace pinwharf
