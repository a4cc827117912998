/*
 * Paints one frame of the star map from back to front: backdrop, glowing filaments, relationship
 * lines, flight, stars and title capsules. paint sets this order and moves between viewport points
 * and canvas units through canvasTransform. What changes seldom is kept in Cache as pictures
 * compared by key, while filaments, flight and capsules are drawn at each call. prepareLines can
 * draw the end of a line fade on worker threads, and drawKeptLayers collects that picture.
 * layoutChanged has to follow a change of the layout, because it drops or outdates what was drawn
 * from the old one.
 */
#include "ui/starmap/StarMapPainter.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/design/WrappedText.h"
#include "ui/starmap/StarStyles.h"

#include <QtGui/QConicalGradient>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtGui/QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace pinwharf {

namespace {

// Both blurs are in canvas units. They are multiplied by a picture's resolution before blurring,
// and three times the value is kept as a margin so that the blur has room to fade out.
constexpr double kCloudBlur = 18;
constexpr double kFilamentBlur = 7;

/// Half-octave steps, so zooming reuses cached pictures until the resolution differs by √2.
double resolutionBucket(double pixelsPerUnit)
{
    // The floor of 0.05 keeps the logarithm finite at a scale of zero. At 1.5 pixels per unit,
    // log2 × 2 is 1.17, which rounds to 1 and gives 2^0.5, about 1.41.
    const double steps = std::round(std::log2(std::max(pixelsPerUnit, 0.05)) * 2);
    return std::pow(2.0, steps / 2);
}

/// One box pass along a line read contiguously from `in` and written every `outStride` pixels.
void boxBlurLine(const quint32* in, quint32* out, int length, int outStride, int radius)
{
    // A radius of zero copies the line unchanged. `in` and `out` must not overlap, because the
    // running sum below still reads input pixels at positions whose output is already written.
    if (radius <= 0 || length <= 0) {
        for (int i = 0; i < length; ++i)
            out[i * outStride] = in[i];
        return;
    }
    const int window = 2 * radius + 1;
    // One running sum per colour channel. Removing a pixel adds a negative number converted to
    // unsigned; the wrap-around cancels out because the true sum never drops below zero.
    quint32 sum[4] = {0, 0, 0, 0};
    auto add = [&](quint32 px, int sign) {
        for (int c = 0; c < 4; ++c)
            sum[c] += quint32(sign * int((px >> (8 * c)) & 0xff));
    };
    // Positions beyond either end repeat the end pixel, so the window has the same number of
    // samples everywhere and borders are not darkened.
    auto at = [&](int i) { return in[std::clamp(i, 0, length - 1)]; };
    for (int i = -radius; i <= radius; ++i)
        add(at(i), 1);
    // The window slides by one pixel a step, so the cost does not depend on the radius. For the
    // values 0, 90, 0 and radius 1, each window adds up to 90 and each output is 30. An average of
    // bytes stays within 255, so no channel spills into its neighbour.
    for (int i = 0; i < length; ++i) {
        quint32 px = 0;
        for (int c = 0; c < 4; ++c)
            px |= (sum[c] / quint32(window)) << (8 * c);
        out[i * outStride] = px;
        add(at(i - radius), -1);
        add(at(i + radius + 1), 1);
    }
}

QColor rgbF(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

/// Qt 6.4's raster engine hands every unclipped fill of 96 spans or more (one antialiased line already) to its
/// thread pool and waits for it; clipped fills stay on this thread and run tens of times faster. The clip is the
/// whole target, so nothing drawn changes.
void keepFillsOnThisThread(QPainter& painter, const QRectF& deviceRect)
{
    // A clip that is already set is kept, since setClipRect would replace it. The rectangle is
    // read in the painter's current coordinates, so the call belongs before any scaling.
    if (!painter.hasClipping())
        painter.setClipRect(deviceRect);
}

/// `pixel` × `alpha` / 256 for all four channels of a premultiplied pixel (alpha 0 … 256).
inline quint32 scaledPixel(quint32 pixel, quint32 alpha)
{
    // Two channels are multiplied at once in alternate bytes. The largest product, 255 × 256 =
    // 65280, fits in 16 bits, so nothing carries into the next channel; alpha 256 returns the
    // pixel unchanged and 128 turns 255 into 127.
    const quint32 rb = (((pixel & 0x00ff00ffu) * alpha) >> 8) & 0x00ff00ffu;
    // Alpha and green are shifted down before the multiplication, so their products already land
    // in the upper byte of each pair and need no shift back.
    const quint32 ag = (((pixel >> 8) & 0x00ff00ffu) * alpha) & 0xff00ff00u;
    return rb | ag;
}

/// Draws `sprite` over `target` (both premultiplied) into the device rectangle `rect`, nearest texel, at
/// `opacity` 0 … 256. The sprites are rendered within 2.2 % of their drawn size, so nearest sampling is exact enough
/// and costs a fraction of a transformed drawImage.
void blendSprite(QImage& target, const QImage& sprite, const QRectF& rect, quint32 opacity)
{
    if (opacity == 0 || sprite.isNull() || rect.isEmpty())
        return;
    // The rectangle is widened to whole pixels and cut to the target, so the loops below never
    // address a pixel outside it.
    const int x0 = std::max(0, int(std::floor(rect.left())));
    const int y0 = std::max(0, int(std::floor(rect.top())));
    const int x1 = std::min(target.width(), int(std::ceil(rect.right())));
    const int y1 = std::min(target.height(), int(std::ceil(rect.bottom())));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Sprite texels per device pixel, the inverse of the drawing scale.
    const double sx = sprite.width() / rect.width();
    const double sy = sprite.height() / rect.height();
    const int w = sprite.width();
    const int h = sprite.height();
    // Source column of every target column, −1 outside the sprite.
    std::vector<int> columns(size_t(x1 - x0));
    // The pixel's centre, not its edge, picks the texel: with the rectangle starting at 2 and a
    // ratio of 1, column 2 reads at 0.5 and gets texel 0. The mapping is the same for each row, so
    // it is worked out once.
    for (int x = x0; x < x1; ++x) {
        const int c = int(std::floor((x + 0.5 - rect.left()) * sx));
        columns[size_t(x - x0)] = c >= 0 && c < w ? c : -1;
    }
    for (int y = y0; y < y1; ++y) {
        const int r = int(std::floor((y + 0.5 - rect.top()) * sy));
        // Widening to whole pixels can put a row's centre just outside the sprite; such a row is
        // left untouched.
        if (r < 0 || r >= h)
            continue;
        const auto* src = reinterpret_cast<const quint32*>(sprite.constScanLine(r));
        auto* dst = reinterpret_cast<quint32*>(target.scanLine(y)) + x0;
        for (int i = 0; i < x1 - x0; ++i) {
            const int c = columns[size_t(i)];
            if (c < 0)
                continue;
            quint32 s = src[c];
            if (opacity < 256)
                s = scaledPixel(s, opacity);
            const quint32 a = s >> 24;
            if (a == 0)
                continue;
            // Source over for premultiplied pixels. The term a >> 7 adds 1 from alpha 128 upward,
            // so an opaque texel leaves 256 − 255 − 1 = 0 of what lies beneath. For alpha 127 the
            // factor is 129, and the sum still stays within 255.
            dst[i] = s + scaledPixel(dst[i], 256 - a - (a >> 7));
        }
    }
}

/// Per-channel sum of two premultiplied pixels, each channel held at 255.
inline quint32 addSaturated(quint32 a, quint32 b)
{
    // Two channels are added at once, each with 16 bits of room, so a sum above 255 shows as bit 8
    // of its half.
    quint32 rb = (a & 0x00ff00ffu) + (b & 0x00ff00ffu);
    // Where bit 8 is set, 0x100 − 1 = 0xff is or-ed in and forces the channel to 255; otherwise
    // 0x100 is or-ed in and masked off again. 200 + 100 gives 255, while 100 + 50 stays 150.
    rb = (rb | (0x01000100u - ((rb >> 8) & 0x00010001u))) & 0x00ff00ffu;
    quint32 ag = ((a >> 8) & 0x00ff00ffu) + ((b >> 8) & 0x00ff00ffu);
    ag = (ag | (0x01000100u - ((ag >> 8) & 0x00010001u))) & 0x00ff00ffu;
    return rb | (ag << 8);
}

/// Adds `source` (premultiplied), scaled bilinearly onto the device rectangle `rect`, to `target` within `clip`.
/// Qt hands every scaled image draw to its thread pool and waits for it, which costs more than the drawing.
void addScaledImage(QImage& target, const QImage& source, const QRectF& rect, const QRect& clip)
{
    if (source.isNull() || rect.isEmpty())
        return;
    // The painter's own clipping does not apply to direct pixel writes, so the caller's clip is
    // applied here, together with the image bounds.
    const QRect area = clip & target.rect();
    const int x0 = std::max(area.left(), int(std::floor(rect.left())));
    const int y0 = std::max(area.top(), int(std::floor(rect.top())));
    // QRect::right is the last column inside the rectangle, so 1 is added to get an exclusive end.
    const int x1 = std::min(area.right() + 1, int(std::ceil(rect.right())));
    const int y1 = std::min(area.bottom() + 1, int(std::ceil(rect.bottom())));
    if (x0 >= x1 || y0 >= y1)
        return;
    const int w = source.width();
    const int h = source.height();
    const double sx = w / rect.width();
    const double sy = h / rect.height();
    // The two neighbouring texels that one target position reads along one axis, and how they
    // share the weight.
    struct Tap {
        int first = -1;
        quint32 weight = 0; // of the second texel, 0 … 256
    };
    // A position of 3.25 gives texel 3 and weight 64, so texel 3 counts 192/256 and texel 4 counts
    // 64/256. Rounding can yield 256, which gives the second texel the whole weight.
    const auto tapAt = [](double u) {
        const double base = std::floor(u);
        return Tap{int(base), quint32(std::lround((u - base) * 256))};
    };
    // The − 0.5 in the loop turns a position measured from the image's edge into one measured from
    // the centre of the first texel, which is what the interpolation needs.
    std::vector<Tap> columns(size_t(x1 - x0));
    for (int x = x0; x < x1; ++x)
        columns[size_t(x - x0)] = tapAt((x + 0.5 - rect.left()) * sx - 0.5);
    // A texel outside the source reads as transparent, so the picture fades out over its border
    // instead of stopping hard.
    const auto texel = [w](const quint32* row, int c) { return row && c >= 0 && c < w ? row[c] : 0u; };
    for (int y = y0; y < y1; ++y) {
        // At the upper border the first row can be −1: then the upper texels count as transparent
        // and row 0 alone contributes. The same happens mirrored at the lower border.
        const Tap r = tapAt((y + 0.5 - rect.top()) * sy - 0.5);
        const auto* top = r.first >= 0 && r.first < h ? reinterpret_cast<const quint32*>(source.constScanLine(r.first))
                                                       : nullptr;
        const auto* bottom = r.first + 1 >= 0 && r.first + 1 < h
                                 ? reinterpret_cast<const quint32*>(source.constScanLine(r.first + 1))
                                 : nullptr;
        if (!top && !bottom)
            continue;
        auto* dst = reinterpret_cast<quint32*>(target.scanLine(y)) + x0;
        for (int i = 0; i < x1 - x0; ++i) {
            const Tap c = columns[size_t(i)];
            // The two texels of each row are mixed first, then the two rows. The weights add up to
            // 256 in both steps and the products round down, so a channel cannot exceed 255.
            const quint32 upper =
                scaledPixel(texel(top, c.first), 256 - c.weight) + scaledPixel(texel(top, c.first + 1), c.weight);
            const quint32 lower = scaledPixel(texel(bottom, c.first), 256 - c.weight)
                                  + scaledPixel(texel(bottom, c.first + 1), c.weight);
            const quint32 s = scaledPixel(upper, 256 - r.weight) + scaledPixel(lower, r.weight);
            // Adding zero changes nothing, so fully transparent results skip the read and write of
            // the target.
            if (s != 0)
                dst[i] = addSaturated(dst[i], s);
        }
    }
}

/// Premultiplied pixels written through a pointer taken once, so that threads may each fill rows of their own.
struct PixelTarget {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    // The bounds that blendLine clips against; writes outside it would leave the pixel buffer.
    QRect rect;
};

// Declared ahead because the overload below calls it, while its definition comes after the
// helpers.
void blendLine(PixelTarget target, QPointF a, QPointF b, double width, QRgb premultiplied, QRect clip);

void blendLine(QImage& target, QPointF a, QPointF b, double width, QRgb premultiplied, QRect clip = {})
{
    // bits() detaches an image that shares its pixels, so the pointer belongs to `target` alone.
    // The default clip is null, which the other overload reads as the whole target.
    blendLine(PixelTarget{target.bits(), target.bytesPerLine(), target.rect()}, a, b, width, premultiplied, clip);
}

/// `path` flattened through `toImage` and drawn as straight butt-ended segments. Where segments meet they overlap or
/// part by a fraction of the width: unseen on the thin filament threads and on glows blurred afterwards.
void strokePolylines(QImage& target, const QPainterPath& path, const QTransform& toImage, double width,
                     QRgb premultiplied, const QRect& clip)
{
    // Curves are flattened after the transform, so the segment length suits the target's pixels. A
    // subpath with a single point has no segment and draws nothing.
    for (const QPolygonF& line : path.toSubpathPolygons(toImage))
        for (qsizetype i = 1; i < line.size(); ++i)
            blendLine(target, line.at(i - 1), line.at(i), width, premultiplied, clip);
}

QRgb premultipliedWithOpacity(const QColor& color, double opacity)
{
    return qPremultiply(withOpacity(color, opacity).rgba());
}

/// The premultiplied image `painter` draws on, when its device is one and it maps without rotation.
QImage* directTarget(QPainter& painter)
{
    // A null result sends the caller through the painter instead. Scaling and translation are
    // accepted because a rectangle then stays upright in device pixels, which the direct pixel
    // loops rely on.
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.deviceTransform().type() > QTransform::TxScale)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    return image->format() == QImage::Format_ARGB32_Premultiplied ? image : nullptr;
}

/// `out` = `from` × (1 − progress) + `to` × progress, pixel by pixel (premultiplied, same sizes).
void mixPictures(QImage& out, const QImage& from, const QImage& to, double progress)
{
    // The buffer is kept between frames and replaced only when the size or format no longer
    // matches.
    if (out.size() != from.size() || out.format() != QImage::Format_ARGB32_Premultiplied)
        out = QImage(from.size(), QImage::Format_ARGB32_Premultiplied);
    // Progress in 256ths: 0 gives `from`, 256 gives `to`, and 0.5 gives 128 shares of each.
    // Because the two shares add up to 256, their sum fits in a byte.
    const auto q = quint32(std::lround(std::clamp(progress, 0.0, 1.0) * 256));
    const int width = from.width();
    for (int y = 0; y < from.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(from.constScanLine(y));
        const auto* b = reinterpret_cast<const quint32*>(to.constScanLine(y));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        // Rows are read to the width of `from` in both inputs, so they must have equal sizes.
        // Where both pixels are empty, as between faint lines, the multiplications are skipped.
        for (int x = 0; x < width; ++x)
            o[x] = (a[x] | b[x]) == 0 ? 0 : scaledPixel(a[x], 256 - q) + scaledPixel(b[x], q);
    }
}

/// A straight line with butt ends, `width` device pixels wide, blended (source over) into a premultiplied image.
/// Coverage is the overlap of each pixel's unit box with the line across and along it. Qt 6.4 hands every
/// semi-transparent antialiased stroke wider than a pixel to its thread pool and waits for it, at about a
/// millisecond a line; thousands of faint lines are drawn here instead.
void blendLine(PixelTarget target, QPointF a, QPointF b, double width, QRgb premultiplied, QRect clip)
{
    // A null clip means the whole target; any other clip is cut to it, which keeps the writes
    // below inside the buffer.
    clip = clip.isNull() ? target.rect : clip & target.rect;
    if (clip.isEmpty())
        return;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::hypot(dx, dy);
    // The negated comparisons also reject NaN, which fails every ordered comparison. An infinite
    // length passes the first test and is caught by isfinite.
    if (!(length > 1e-9) || !(width > 0) || qAlpha(premultiplied) == 0 || !std::isfinite(length))
        return;
    const double half = width / 2;
    // The loop steps along the axis in which the line is longer, so the other coordinate changes
    // by at most one pixel per step and the line has no gaps.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    // (m, n): the major and the minor axis.
    const double am = xMajor ? a.x() : a.y();
    const double an = xMajor ? a.y() : a.x();
    // The unit direction along the two axes. The major part is at least about 0.707 in size, so
    // the divisions by `um` below never meet zero.
    const double um = (xMajor ? dx : dy) / length;
    const double un = (xMajor ? dy : dx) / length;
    const int majorFirst = xMajor ? clip.left() : clip.top();
    const int majorLast = xMajor ? clip.right() : clip.bottom();
    const int minorFirst = xMajor ? clip.top() : clip.left();
    const int minorLast = xMajor ? clip.bottom() : clip.right();
    const double bm = am + um * length;
    // A butt end of a slanted line sticks out along the major axis by half the width times the
    // minor part of the direction. One more pixel takes in partly covered ones.
    const double reachM = half * std::abs(un) + 1;
    const int m0 = std::max(majorFirst, int(std::floor(std::min(am, bm) - reachM)));
    const int m1 = std::min(majorLast, int(std::ceil(std::max(am, bm) + reachM)));
    const double slope = un / um;
    // A pixel centre is `|um|` × its distance from the centre line (along the minor axis) from the line.
    const double reachN = (half + 0.5) / std::abs(um);
    uchar* bits = target.bits;
    const qsizetype stride = target.stride;
    for (int m = m0; m <= m1; ++m) {
        // Distance of this pixel column's or row's centre from the start point, along the major
        // axis.
        const double pm = m + 0.5 - am;
        const double centre = an + pm * slope;
        const int n0 = std::max(minorFirst, int(std::ceil(centre - reachN - 0.5)));
        const int n1 = std::min(minorLast, int(std::floor(centre + reachN - 0.5)));
        // `along` and `across` are the pixel centre's distances along the line from its start and
        // sideways from its axis. One step on the minor axis changes them by un and um, so the
        // loop only adds.
        double pn = n0 + 0.5 - an;
        double along = pm * um + pn * un;
        double across = pn * um - pm * un;
        for (int n = n0; n <= n1; ++n, along += un, across += um) {
            const double coverAcross = std::min(across + 0.5, half) - std::max(across - 0.5, -half);
            const double coverAlong = std::min(along + 0.5, length) - std::max(along - 0.5, 0.0);
            if (coverAcross <= 0 || coverAlong <= 0)
                continue;
            // Coverage in 256ths, rounded: 0.75 becomes 192. Both factors are held at 1 because
            // their product must not exceed the range scaledPixel expects.
            const auto alpha = quint32(std::min(coverAcross, 1.0) * std::min(coverAlong, 1.0) * 256 + 0.5);
            const quint32 src = scaledPixel(premultiplied, alpha);
            const quint32 srcAlpha = src >> 24;
            // The axes are swapped back here: for a mostly horizontal line the minor coordinate is
            // the row, otherwise it is the column.
            auto* px = reinterpret_cast<quint32*>(bits + (xMajor ? n : m) * stride) + (xMajor ? m : n);
            *px = src + scaledPixel(*px, 256 - srcAlpha - (srcAlpha >> 7));
        }
    }
}

QPen roundPen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::RoundCap,
              Qt::PenJoinStyle join = Qt::MiterJoin)
{
    // Round caps are the default here, while joins stay mitred. The limit is raised from Qt's
    // default of 2, so sharper corners keep their point.
    QPen pen(color, width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(10);
    return pen;
}

/// A dash pattern given in points, for a pen of `width` (Qt counts dashes in pen widths).
void setDashInPoints(QPen& pen, std::initializer_list<double> points)
{
    QList<qreal> pattern;
    // Dashes of 8 and 9 points on a pen 2.4 wide become 3.33 and 3.75 pen widths. The pen's width
    // must therefore be set before this call and must not be zero.
    for (double p : points)
        pattern.append(p / pen.widthF());
    pen.setDashPattern(pattern);
    pen.setDashOffset(0);
}

// A rendered layer and the canvas rectangle it covers. The pixel size is rounded up, so drawing it
// stretches the image into the rectangle instead of assuming an exact resolution.
struct CloudImage {
    QImage image;
    QRectF canvasRect;
};

/// The smallest rectangle holding the topic's centre and lobes (QRectF's union drops empty rectangles).
QRectF nebulaExtent(QPointF centre, const QList<QPointF>& lobes)
{
    // Starts from the centre, so the result is defined without lobes too, and then grows by
    // comparison, which also works when the points share a line.
    double left = centre.x(), right = centre.x(), top = centre.y(), bottom = centre.y();
    for (QPointF lobe : lobes) {
        left = std::min(left, lobe.x());
        right = std::max(right, lobe.x());
        top = std::min(top, lobe.y());
        bottom = std::max(bottom, lobe.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

/// Renders `draw` (canvas coordinates) into a transparent layer over `canvasRect` at `resolution` pixels per
/// unit, blurs it by `blur` units and returns it.
CloudImage blurredLayer(const QRectF& canvasRect, double resolution, double blur,
                        const std::function<void(QPainter&)>& draw)
{
    // Rounded up and at least one pixel each way, so a tiny rectangle still yields a valid image.
    const QSize size(std::max(1, int(std::ceil(canvasRect.width() * resolution))),
                     std::max(1, int(std::ceil(canvasRect.height() * resolution))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the blur changes the pixels beneath it.
        QPainter p(&image);
        keepFillsOnThisThread(p, image.rect());
        p.setRenderHint(QPainter::Antialiasing);
        // The translation applies to points first: the rectangle's top left corner moves to the
        // origin and is then scaled, so `draw` can use canvas coordinates.
        p.scale(resolution, resolution);
        p.translate(-canvasRect.topLeft());
        draw(p);
    }
    blurImage(image, blur * resolution);
    return {std::move(image), canvasRect};
}

/// Sixteenth-octave steps for the star sprites, drawn without resampling.
double spriteResolution(double pixelsPerUnit)
{
    // Rounding to the nearest step is off by at most half of one, a factor of 2^(1/32) or about
    // 1.022. At 1.5 pixels per unit the step is 9, which gives 2^(9/16), about 1.477.
    const double steps = std::round(std::log2(std::max(pixelsPerUnit, 0.05)) * 16);
    return std::pow(2.0, steps / 16);
}

} // namespace

// Approximates a Gaussian blur in place with three box passes, each over the rows and then the
// columns. Three boxes of radius r have a variance of r(r + 1), so for a sigma of 4 the spread is
// about 4.5. The blur reaches 3r pixels, which the callers' margins of three blur lengths allow
// for.
void blurImage(QImage& image, double sigma)
{
    // Below half a pixel the image stays as it is, since even the smallest box would blur it more.
    if (sigma < 0.5 || image.isNull())
        return;
    // Premultiplied pixels can be averaged channel by channel; with plain ones, the colour stored
    // in transparent pixels would bleed into the result.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int radius = std::max(1, int(std::lround(sigma)));
    const int w = image.width();
    const int h = image.height();
    // One line buffer, as long as the longer side, serves both directions.
    std::vector<quint32> scratch(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            // The row is copied out first, because boxBlurLine must not read from the line it
            // writes.
            std::copy(row, row + w, scratch.begin());
            boxBlurLine(scratch.data(), row, w, 1, radius);
        }
        // The stride is counted in pixels, as the pointer steps are, and comes from bytesPerLine
        // instead of the width.
        const int stride = int(image.bytesPerLine() / 4);
        auto* bits = reinterpret_cast<quint32*>(image.bits());
        for (int x = 0; x < w; ++x) {
            // Gathering a column into consecutive memory lets the blur read it like a row; only
            // the writes then jump from line to line.
            for (int y = 0; y < h; ++y)
                scratch[size_t(y)] = bits[y * stride + x];
            boxBlurLine(scratch.data(), bits + x, h, stride, radius);
        }
    }
}

namespace {

/// One note-star look at one resolution.
struct SpriteKey {
    double diameter = 0;
    double strokeWidth = 0;
    QRgb stroke = 0;
    // The resolution as a whole number of sixteenth-octave steps, so tiny differences in the scale
    // cannot split one look into several entries.
    int level = 0;
    // Unused places stay zero, so comparing the whole array is right for shorter lists as well.
    std::array<QRgb, 6> colors{};
    qsizetype colorCount = 0;
    friend bool operator==(const SpriteKey&, const SpriteKey&) = default;
};

size_t qHash(const SpriteKey& key, size_t seed = 0)
{
    seed = qHashMulti(seed, key.diameter, key.strokeWidth, key.stroke, key.level, key.colorCount);
    // Hashing the used colours is enough: equal keys have equal counts and equal colours up to
    // there.
    for (qsizetype i = 0; i < key.colorCount; ++i)
        seed = qHashMulti(seed, key.colors[size_t(i)]);
    return seed;
}

/// Where and how large a kept layer is drawn.
struct LayerFrame {
    // Compared by address. The generation beside it tells apart two layouts that lived one after
    // the other at the same address.
    const ConnectionGraphLayout* layout = nullptr;
    quint64 layoutGeneration = 0;
    QSize pixels;
    double dpr = 1;
    double scale = 1;
    QSizeF offset;
    // The colours are part of the key so that a change of the palette leads to a new drawing.
    QRgb accent = 0;
    QRgb secondary = 0;
    friend bool operator==(const LayerFrame&, const LayerFrame&) = default;
};

/// Everything the relationship lines and tethers are drawn from.
struct LinesKey {
    LayerFrame frame;
    // The styles are held by value, so a later change in the frame's snapshot is noticed as a
    // difference.
    GraphLineStyleSnapshot lineStyles;
    friend bool operator==(const LinesKey&, const LinesKey&) = default;
};

/// Everything the topic and note stars are drawn from.
struct StarsKey {
    LayerFrame frame;
    // From here on the key copies the state that the stars' looks depend on. Anything new that
    // changes how a star is drawn has to join it, or the old picture stays on screen.
    std::optional<QString> selectedTopicID;
    std::optional<QUuid> selectedNoteID;
    std::optional<QUuid> journeyCurrentNoteID;
    std::optional<QUuid> journeyNextNoteID;
    QSet<QUuid> journeyCandidateNoteIDs;
    QSet<QUuid> journeyTrailNoteIDs;
    QSet<QUuid> journeyVisitedNoteIDs;
    bool isPresentingJourneyCompletion = false;
    double journeyCompletionRevealProgress = 0;
    QString labelFont;
    /// The frame's time while the looks move (each such frame draws anew), else −1.
    double lookTime = -1;
    friend bool operator==(const StarsKey&, const StarsKey&) = default;
};

/// A transparent device-sized picture, redrawn only when what it shows changes.
template <typename Key>
struct KeptLayer {
    QImage image;
    // Empty until the first drawing and after layoutChanged; an empty key equals no wanted key, so
    // the next request draws.
    std::optional<Key> key;
    /// True when the picture must be drawn again (it is then cleared and sized).
    bool needsDrawing(const Key& wanted, QSize pixels)
    {
        if (key == wanted && image.size() == pixels)
            return false;
        // A picture of the right size keeps its memory and is merely cleared.
        if (image.size() != pixels)
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Drawing works in device pixels, so the ratio goes back to 1 here; the caller sets the
        // real one when it is done.
        image.setDevicePixelRatio(1);
        image.fill(Qt::transparent);
        // The key is stored before anything is drawn, so a caller that gets true must draw at
        // once, or an empty picture would pass for a finished one.
        key = wanted;
        return true;
    }
};

StarLook drawnNoteLook(const StarMapFrame& frame, const NoteNode& node, const QSet<QUuid>& neighbourhood)
{
    // While looks are being animated, the frame carries them by id. A star without an entry, or a
    // frame without looks, falls back to the look its state gives.
    if (frame.looks)
        if (const auto it = frame.looks->notes.constFind(node.id); it != frame.looks->notes.cend())
            return *it;
    return {StarStyles::noteStarScale(node, frame.state),
            StarStyles::noteStarOpacity(node, frame.state, frame.layout, &neighbourhood)};
}

StarLook drawnTopicLook(const StarMapFrame& frame, const QString& topicID)
{
    // Same order as for notes: the animated look first, then the settled one, in which a selected
    // topic is enlarged to 1.08.
    if (frame.looks)
        if (const auto it = frame.looks->topics.constFind(topicID); it != frame.looks->topics.cend())
            return *it;
    return {frame.state.selectedTopicID == topicID ? 1.08 : 1.0,
            StarStyles::topicStarOpacity(topicID, frame.state, frame.layout)};
}

double drawnNebulaIntensity(const StarMapFrame& frame, const QString& topicID)
{
    // drawClouds compares this value with the settled one to find out whether a nebula is in
    // transition.
    if (frame.looks)
        if (const auto it = frame.looks->nebulae.constFind(topicID); it != frame.looks->nebulae.cend())
            return *it;
    return StarStyles::nebulaIntensity(topicID, frame.state, frame.layout);
}

QSize devicePixels(QSizeF viewport, double dpr)
{
    // Rounded up so that the picture covers the last partial pixel: 333.5 points at a ratio of 1.5
    // are 500.25, hence 501.
    return {std::max(1, int(std::ceil(viewport.width() * dpr))), std::max(1, int(std::ceil(viewport.height() * dpr)))};
}

LayerFrame layerFrameOf(QSizeF viewport, double dpr, const StarMapFrame& frame, quint64 layoutGeneration)
{
    // The colours are resolved to plain values here, so keys can be compared without asking the
    // palette again.
    return LayerFrame{&frame.layout,
                      layoutGeneration,
                      devicePixels(viewport, dpr),
                      dpr,
                      frame.scale,
                      frame.offset,
                      AppColor::appAccent().rgba(),
                      StarStyles::secondary().rgba()};
}

/// What a lines picture drawn off this thread reads and writes; shared by its bands, so that a picture no longer
/// wanted may finish on its own.
struct LinesJob {
    // Copies, not references: the frame this comes from may be gone while a band is still drawing.
    ConnectionGraphLayout layout;
    GraphLineStyleSnapshot styles;
    QTransform toDevice;
    double pixelsPerUnit = 1;
    QRgb secondary = 0;
    QRgb accent = 0;
    QImage image;
    // Points into `image` and is set once before the bands start. The image must therefore stay in
    // place until they have finished.
    PixelTarget pixels;
};

/// A lines picture being drawn off this thread, in bands side by side.
struct PreparedLines {
    // Tells which picture this is, so that drawKeptLayers takes it only if the layout, camera and
    // styles still match.
    LinesKey key;
    std::shared_ptr<LinesJob> job;
    QList<QFuture<void>> bands;
    [[nodiscard]] bool isReady() const
    {
        // The bands finish in no fixed order, so the picture counts as ready only when each of
        // them is done.
        return std::ranges::all_of(bands, [](const QFuture<void>& band) { return band.isFinished(); });
    }
    void wait()
    {
        for (QFuture<void>& band : bands)
            band.waitForFinished();
    }
};

} // namespace

struct StarMapPainter::Cache {
    // Keyed by topic id, intensity and resolution. The key says nothing about positions, so
    // layoutChanged has to clear these.
    QHash<QString, CloudImage> clouds;
    // Finished note stars, shared by notes with the same look. They hold no positions and so
    // survive a change of the layout.
    QHash<SpriteKey, QImage> sprites;
    QImage backdrop;
    QString backdropKey;
    KeptLayer<LinesKey> lines;
    /// The two ends of a line cross-fade and their mix.
    KeptLayer<LinesKey> fadeFrom;
    KeptLayer<LinesKey> fadeTo;
    QImage fadeMix;
    KeptLayer<StarsKey> stars;
    // At most one picture is drawn ahead; a newer request replaces it.
    std::optional<PreparedLines> prepared;
    // Goes up with each layoutChanged and is part of every layer key, which outdates pictures that
    // are not reset by hand.
    quint64 layoutGeneration = 0;
};

StarMapPainter::StarMapPainter() : m_cache(new Cache) {}
// Does not wait for bands still running: they share ownership of their job and end on their own.
StarMapPainter::~StarMapPainter() { delete m_cache; }

void StarMapPainter::layoutChanged()
{
    // Cloud keys do not mention the layout, so the entries are dropped outright. The two fade
    // layers are not touched: the raised generation already makes their keys differ from any new
    // one.
    m_cache->clouds.clear();
    m_cache->backdrop = QImage();
    m_cache->backdropKey.clear();
    m_cache->lines.key.reset();
    m_cache->stars.key.reset();
    m_cache->prepared.reset();
    ++m_cache->layoutGeneration;
}

QTransform StarMapPainter::canvasTransform(QSizeF viewport, double scale, QSizeF offset)
{
    // The steps apply to a point from the last to the first: the canvas centre moves to the
    // origin, is scaled, and then goes to the viewport's centre plus the offset. In a viewport of
    // 800 × 600 with no offset the centre lands on (400, 300), and at scale 2 a point 10 units to
    // its right lands on 420. The offset is in viewport points and is not scaled.
    QTransform t;
    t.translate(viewport.width() / 2 + offset.width(), viewport.height() / 2 + offset.height());
    t.scale(scale, scale);
    t.translate(-ConnectionsGraphModel::canvasSize / 2, -ConnectionsGraphModel::canvasSize / 2);
    return t;
}

// ---- Static layers -----------------------------------------------------------------------------------

void StarMapPainter::drawStarfield(QPainter& painter)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    const double size = ConnectionsGraphModel::canvasSize;
    // Place, size and opacity come from the star's index alone, not from the frame. For unit
    // values from 0 to 1 the radius runs from 0.45 to 1.6 and the opacity from 0.18 to 0.63.
    for (int i = 0; i < 150; ++i) {
        const QString n = QString::number(i);
        const double x = stableUnit(QStringLiteral("star-x-") + n) * size;
        const double y = stableUnit(QStringLiteral("star-y-") + n) * size;
        const double r = stableUnit(QStringLiteral("star-size-") + n) * 1.15 + 0.45;
        const double opacity = stableUnit(QStringLiteral("star-opacity-") + n) * 0.45 + 0.18;
        painter.setBrush(withOpacity(Qt::white, opacity));
        painter.drawEllipse(QRectF(x - r, y - r, 2 * r, 2 * r));
    }
    painter.restore();
}

void StarMapPainter::drawOrbitRings(QPainter& painter, const ConnectionGraphLayout& layout)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const TopicNode& topic : layout.topicNodes) {
        QPen pen = roundPen(withOpacity(topic.color, 0.07), 0.75);
        setDashInPoints(pen, {2, 7});
        painter.setPen(pen);
        // The rings are flattened to 0.72 of their width: a radius of 100 gives an ellipse 200
        // wide and 144 high.
        for (double rho : layout.orbitRadiiByTopicID.value(topic.id))
            painter.drawEllipse(QRectF(topic.position.x() - rho, topic.position.y() - 0.72 * rho, 2 * rho, 1.44 * rho));
    }
    painter.restore();
}

void StarMapPainter::drawClouds(QPainter& painter, double resolution, const StarMapFrame& frame)
{
    // Half the given resolution is enough, since a blur of 18 units leaves no fine detail, and it
    // means a quarter of the pixels to blur.
    const double imageResolution = resolution / 2;
    for (const TopicNode& topic : frame.layout.topicNodes) {
        const QList<QPointF> lobes = frame.layout.nebulaPositionsByTopicID.value(topic.id);
        if (lobes.isEmpty())
            continue;
        const double drawn = drawnNebulaIntensity(frame, topic.id);
        // While the intensity moves, one reference cloud is added at the drawn share of it: a cloud is a sum of
        // its strokes and fills (well below saturation up to the reference), so that is the same picture without
        // a blur at every frame.
        constexpr double kReferenceIntensity = 0.2;
        // An exact comparison is meant: a settled nebula gets the very value computed here, so a
        // difference shows that an animated one was supplied.
        const bool moving = drawn != StarStyles::nebulaIntensity(topic.id, frame.state, frame.layout);
        const double intensity = moving ? kReferenceIntensity : drawn;
        // While the intensity moves, the key always holds the reference value, so the whole
        // transition shares one picture per topic and resolution.
        const QString key = topic.id + QLatin1Char('|') + QString::number(intensity) + QLatin1Char('|')
                            + QString::number(imageResolution);
        auto it = m_cache->clouds.find(key);
        if (it == m_cache->clouds.end()) {
            QRectF bounds = nebulaExtent(topic.position, lobes);
            // 54 is the radius of the largest disc, the one around the topic, and 3 × 18 = 54 is
            // the reach of the blur. The 108 units together keep the glow from being cut off at
            // the picture's edge.
            const double margin = 54 + 3 * kCloudBlur;
            bounds.adjust(-margin, -margin, margin, margin);
            const QPainterPath link = StarStyles::nebulaLinkPath(lobes, topic.position);
            CloudImage cloud = blurredLayer(bounds, imageResolution, kCloudBlur, [&](QPainter& p) {
                // Plus adds the colours up, so the band, the lobes and the centre brighten where
                // they overlap. The scaling by a reference cloud depends on this.
                p.setCompositionMode(QPainter::CompositionMode_Plus);
                p.strokePath(link, QPen(withOpacity(topic.color, 0.54 * intensity), 38, Qt::SolidLine, Qt::RoundCap,
                                        Qt::RoundJoin));
                p.setPen(Qt::NoPen);
                p.setBrush(withOpacity(topic.color, 0.82 * intensity));
                for (QPointF lobe : lobes)
                    p.drawEllipse(lobe, 36, 36);
                p.setBrush(withOpacity(topic.color, 0.74 * intensity));
                p.drawEllipse(topic.position, 54, 54);
            });
            it = m_cache->clouds.insert(key, std::move(cloud));
        }
        painter.save();
        // Adding applies between topics too: neighbouring nebulae brighten each other instead of
        // the later one covering the earlier.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (moving)
            painter.setOpacity(std::clamp(drawn / kReferenceIntensity, 0.0, 1.0));
        painter.drawImage(it->canvasRect, it->image);
        painter.restore();
    }
}

void StarMapPainter::drawFilaments(QPainter& painter, double resolution, const StarMapFrame& frame)
{
    // A quarter of the device resolution: the glow is blurred by several points anyway.
    const double imageResolution = resolution / 4;
    // With a plain image as the device, the glow and thread are written straight into its pixels;
    // otherwise the painter draws them.
    QImage* target = directTarget(painter);
    // Direct writes bypass the painter's clipping, so the clip is brought into device pixels and
    // handed on.
    const QRect clip = target ? (painter.hasClipping()
                                     ? painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect()
                                     : target->rect())
                              : QRect();
    for (const TopicNode& topic : frame.layout.topicNodes) {
        const QList<QPointF> lobes = frame.layout.nebulaPositionsByTopicID.value(topic.id);
        if (lobes.isEmpty())
            continue;
        const double intensity = drawnNebulaIntensity(frame, topic.id);
        // Path and pulse depend on the filament time, so nothing here is cached and the cost
        // arises at each call. That is why the glow is drawn so coarsely.
        const double pulse = StarStyles::filamentPulse(topic.id, frame.filamentTime);
        const QPainterPath path = StarStyles::filamentPath(topic.id, lobes, topic.position, frame.filamentTime);
        // Half of the 12-unit stroke plus three blur lengths: 6 + 21 = 27 units on each side of
        // the path.
        const double margin = 6 + 3 * kFilamentBlur;
        const QRectF bounds = path.boundingRect().adjusted(-margin, -margin, margin, margin);
        // Drawn and blurred here rather than through the raster engine, which hands strokes to its thread pool.
        CloudImage glow{QImage(std::max(1, int(std::ceil(bounds.width() * imageResolution))),
                               std::max(1, int(std::ceil(bounds.height() * imageResolution))),
                               QImage::Format_ARGB32_Premultiplied),
                        bounds};
        glow.image.fill(Qt::transparent);
        // With QTransform the left factor applies first, so the path moves to the picture's corner
        // before it is scaled.
        const QTransform toGlow = QTransform::fromTranslate(-bounds.left(), -bounds.top())
                                  * QTransform::fromScale(imageResolution, imageResolution);
        strokePolylines(glow.image, path, toGlow, 12 * imageResolution,
                        premultipliedWithOpacity(topic.color, intensity * pulse * 0.78), glow.image.rect());
        blurImage(glow.image, kFilamentBlur * imageResolution);
        if (target) {
            // Adds with saturation, which matches the Plus mode of the painter branch below.
            addScaledImage(*target, glow.image, painter.deviceTransform().mapRect(glow.canvasRect), clip);
        } else {
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_Plus);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(glow.canvasRect, glow.image);
            painter.restore();
        }
        // A thin, crisp thread goes over the soft glow of the same path and gives it a visible
        // core.
        const QColor thread = withOpacity(topic.color, intensity * pulse * 0.28);
        if (target)
            strokePolylines(*target, path, painter.deviceTransform(), 1.2 * painter.deviceTransform().m11(),
                            qPremultiply(thread.rgba()), clip);
        else
            painter.strokePath(path, roundPen(thread, 1.2));
    }
}

void StarMapPainter::drawBackdrop(QPainter& painter, QSizeF viewport, double dpr, const StarMapFrame& frame)
{
    // Starfield, rings and clouds change only with the camera, the layout and the nebula intensities.
    QString key = QStringLiteral("%1x%2@%3|%4|%5,%6|%7")
                      .arg(viewport.width())
                      .arg(viewport.height())
                      .arg(dpr)
                      .arg(frame.scale, 0, 'g', 10)
                      .arg(frame.offset.width(), 0, 'g', 10)
                      .arg(frame.offset.height(), 0, 'g', 10)
                      .arg(frame.reduceTransparency);
    // The intensities are part of the key, so while a nebula fades the backdrop is drawn anew. The
    // cached reference clouds keep that affordable.
    for (const TopicNode& topic : frame.layout.topicNodes)
        key += QLatin1Char('|') + QString::number(drawnNebulaIntensity(frame, topic.id));
    // The key starts out empty and is emptied again by layoutChanged, so both cases lead to a new
    // drawing.
    if (key != m_cache->backdropKey || m_cache->backdrop.isNull()) {
        const QSize pixels(std::max(1, int(std::ceil(viewport.width() * dpr))),
                           std::max(1, int(std::ceil(viewport.height() * dpr))));
        m_cache->backdrop = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // The ratio must be set before the painter starts, so that the drawing below can use
        // viewport points as on the screen.
        m_cache->backdrop.setDevicePixelRatio(dpr);
        m_cache->backdrop.fill(Qt::transparent);
        QPainter p(&m_cache->backdrop);
        keepFillsOnThisThread(p, m_cache->backdrop.rect());
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(canvasTransform(viewport, frame.scale, frame.offset), true);
        drawStarfield(p);
        drawOrbitRings(p, frame.layout);
        // The clouds take the stepped resolution, not the exact one, so small zoom steps find them
        // in the cache although the backdrop itself is redrawn.
        if (!frame.reduceTransparency)
            drawClouds(p, resolutionBucket(frame.scale * dpr), frame);
        m_cache->backdropKey = key;
    }
    painter.drawImage(QPointF(0, 0), m_cache->backdrop);
}

// ---- Connections and the flight ------------------------------------------------------------------------

namespace {

/// Relationship lines, then tethers, within `clip` of `target`.
void drawConnectionLines(PixelTarget target, QRect clip, const QTransform& toDevice, double pixelsPerUnit,
                         const ConnectionGraphLayout& layout, const GraphLineStyleSnapshot& styles, QRgb secondary,
                         QRgb accent)
{
    // The requested opacity is multiplied by the colour's own alpha: 0.19 on an opaque colour
    // gives 48 of 255. Clamping comes first, so an overshooting value cannot wrap around.
    const auto premultipliedAt = [](QRgb color, double opacity) {
        const int alpha = int(std::lround(std::clamp(opacity, 0.0, 1.0) * qAlpha(color)));
        return qPremultiply(qRgba(qRed(color), qGreen(color), qBlue(color), alpha));
    };
    // No painter and no cached state is used from here on, just the arguments. Several threads may
    // therefore run this on one target, provided their clips do not overlap.
    for (const NoteEdgeSegment& segment : layout.noteEdgeSegments) {
        const GraphLineStyle style = styles.edgeStyles.value(segment.relationship.id, GraphLineStyle{0.12, 1.0, 0});
        const QPointF a = toDevice.map(StarStyles::segmentStart(segment, layout));
        const QPointF b = toDevice.map(StarStyles::segmentEnd(segment, layout));
        const double width = style.width * pixelsPerUnit;
        // A line between two colours is drawn as two strokes that share the opacity: with an
        // accent of 0.25 and an opacity of 0.8, the secondary colour gets 0.6 and the accent 0.2.
        // At either end of the range one stroke is enough.
        if (style.accent < 1)
            blendLine(target, a, b, width, premultipliedAt(secondary, (1 - style.accent) * style.opacity), clip);
        if (style.accent > 0)
            blendLine(target, a, b, width, premultipliedAt(accent, style.accent * style.opacity), clip);
    }
    for (const NoteNode& note : layout.noteNodes) {
        const QPointF p = toDevice.map(StarStyles::notePoint(note, layout));
        for (const QString& topicID : note.topicIDs) {
            // A note may name a topic that the layout does not contain; there is then no star to
            // tie it to, and the tether is left out.
            const auto topic = layout.topicNodesByID.constFind(topicID);
            if (topic == layout.topicNodesByID.cend())
                continue;
            blendLine(target, toDevice.map(topic->position), p, 0.75 * pixelsPerUnit,
                      premultipliedAt(topic->color.rgba(), styles.topicOpacities.value(topicID, 0.19)), clip);
        }
    }
}

} // namespace

void StarMapPainter::drawConnections(QImage& target, const QTransform& toDevice, double pixelsPerUnit,
                                     const StarMapFrame& frame)
{
    // Draws the whole picture on the calling thread, with the clip set to the full image.
    // prepareLines hands the same function one band at a time.
    drawConnectionLines(PixelTarget{target.bits(), target.bytesPerLine(), target.rect()}, target.rect(), toDevice,
                        pixelsPerUnit, frame.layout, frame.lineStyles, StarStyles::secondary().rgba(),
                        AppColor::appAccent().rgba());
}

void StarMapPainter::prepareLines(QSizeF viewport, double dpr, const StarMapFrame& frame)
{
    // Only a fade has an end worth drawing ahead; without one the call does nothing.
    const GraphLineTransition* fade = frame.lineTransition;
    if (!fade)
        return;
    const LinesKey wanted{layerFrameOf(viewport, dpr, frame, m_cache->layoutGeneration), fade->to};
    // The picture is already being drawn or waits to be collected, so calling this at each frame
    // starts no second job.
    if (m_cache->prepared && m_cache->prepared->key == wanted)
        return;
    // A kept picture with this key will be taken back by drawKeptLayers, so drawing it again would
    // be wasted.
    for (const KeptLayer<LinesKey>* kept : {&m_cache->lines, &m_cache->fadeFrom, &m_cache->fadeTo})
        if (kept->key == wanted && kept->image.size() == wanted.frame.pixels)
            return;
    const QSize pixels = wanted.frame.pixels;
    auto job = std::make_shared<LinesJob>();
    job->layout = frame.layout;
    job->styles = fade->to;
    // Canvas to viewport points first, then points to device pixels.
    job->toDevice = canvasTransform(viewport, frame.scale, frame.offset) * QTransform::fromScale(dpr, dpr);
    job->pixelsPerUnit = frame.scale * dpr;
    job->secondary = wanted.frame.secondary;
    job->accent = wanted.frame.accent;
    job->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The pointer is taken here, once, before any band runs: bits() may detach the image, which
    // must not happen while others write to it.
    job->pixels = PixelTarget{job->image.bits(), job->image.bytesPerLine(), job->image.rect()};
    // A picture no longer wanted finishes on its own: its bands hold what they read and write.
    PreparedLines prepared{wanted, job, {}};
    // One to four bands, whatever the processor reports.
    const int bands = std::clamp(QThread::idealThreadCount(), 1, 4);
    for (int i = 0; i < bands; ++i) {
        // Computing both edges from the full height leaves no gap and no overlap: 1001 rows in
        // four bands start at 0, 250, 500 and 750, and the last one has 251 rows. A line that
        // crosses bands is drawn in part by each.
        const int top = pixels.height() * i / bands;
        const QRect band(0, top, pixels.width(), pixels.height() * (i + 1) / bands - top);
        // The job is captured as a shared pointer, so the layout, styles and pixels live until the
        // last band is done with them.
        prepared.bands.append(QtConcurrent::run([job, band] {
            // The new image's memory is uninitialised, so each band clears its own rows before it
            // blends onto them.
            for (int y = band.top(); y <= band.bottom(); ++y)
                std::fill_n(reinterpret_cast<quint32*>(job->pixels.bits + y * job->pixels.stride), band.width(), 0u);
            drawConnectionLines(job->pixels, band, job->toDevice, job->pixelsPerUnit, job->layout, job->styles,
                                job->secondary, job->accent);
        }));
    }
    // Replaces an older preparation without waiting for it.
    m_cache->prepared = std::move(prepared);
}

// False both when nothing was started and when the picture is finished but not yet collected.
bool StarMapPainter::hasLinesInPreparation() const { return m_cache->prepared && !m_cache->prepared->isReady(); }

void StarMapPainter::finishPreparedLines()
{
    // Blocks until the bands are done. The picture stays where it is and is taken by the next
    // drawKeptLayers that wants it.
    if (m_cache->prepared)
        m_cache->prepared->wait();
}

void StarMapPainter::drawJourneyFlight(QPainter& painter, const StarMapFrame& frame)
{
    const ConnectionGraphLayout& layout = frame.layout;
    const std::optional<GraphJourneyFlight>& flight = frame.state.journeyFlight;
    if (!flight)
        return;
    const std::optional<QPointF> from = notePosition(flight->fromNoteID, layout);
    const std::optional<QPointF> to = notePosition(flight->toNoteID, layout);
    // If either note is no longer in the layout, the flight has no place to be drawn and is
    // skipped.
    if (!from || !to)
        return;
    const QColor accent = AppColor::appAccent();
    painter.save();
    const double progress = StarStyles::easedFlightProgress(flight, frame.monotonic);
    // The ship's place on the straight line between the stars; the trail reaches from the start to
    // this point.
    const QPointF head = *from + (*to - *from) * progress;
    const QLineF trail(*from, head);
    // A warp gets a wide, faint white streak beneath a dashed accent line, an ordinary flight one
    // solid line. The pen set last is used by the shared drawLine after the branch.
    if (flight->isWarp) {
        painter.setPen(roundPen(withOpacity(Qt::white, 0.34), 7));
        painter.drawLine(trail);
        QPen dashed = roundPen(withOpacity(accent, 0.7), 2.4);
        setDashInPoints(dashed, {8, 9});
        painter.setPen(dashed);
    } else {
        painter.setPen(roundPen(withOpacity(accent, 0.96), 4));
    }
    painter.drawLine(trail);
    drawFlightDestinationMarker(painter, *to, progress);
    const double elapsed = frame.monotonic - flight->startedAt;
    // Switches between 0 and 1 eighteen times per unit of elapsed time: 0.05 gives 0 and 0.1 gives
    // 1.
    const int flicker = int(std::trunc(elapsed * 18)) % 2;
    drawJourneyShip(painter, head, std::atan2(to->y() - from->y(), to->x() - from->x()), flicker);
    painter.restore();
}

void StarMapPainter::drawFlightDestinationMarker(QPainter& painter, QPointF target, double progress)
{
    // The marker rests until progress 0.72 and then swells to the end. At 0.86 the share is 0.5,
    // so the radius is 11 and the ring's opacity 0.8.
    const double a = std::max(0.0, (progress - 0.72) / 0.28);
    const double r = 7 + 8 * a;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(roundPen(withOpacity(Qt::white, 0.68 + 0.24 * a), 1.6));
    painter.drawEllipse(target, r, r);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColor::appAccent());
    painter.drawEllipse(target, 3, 3);
    painter.restore();
}

void StarMapPainter::drawJourneyShip(QPainter& painter, QPointF position, double heading, int flicker)
{
    struct Pixel {
        QRectF rect;
        QColor color;
        bool flickerOnly = false;
    };
    // Built once and painted in list order, so later rectangles cover earlier ones and the order
    // is part of the picture. The origin is the ship's turning point and the nose points to
    // negative y.
    static const std::vector<Pixel> pixels = {
        {{-8, 6, 16, 4}, rgbF(0.18, 0.08, 0.34, 0.9)},   {{-6, 10, 12, 4}, rgbF(0.95, 0.08, 0.37)},
        {{-4, 14, 8, 4}, rgbF(0.72, 0.02, 0.46)},        {{-2, 18, 4, 4}, rgbF(0.18, 0.08, 0.34)},
        {{-4, 10, 8, 4}, rgbF(1.0, 0.34, 0.30)},         {{-2, 10, 4, 6}, rgbF(1.0, 0.55, 0.28)},
        {{-2, 22, 4, 4}, rgbF(0.34, 0.24, 0.68, 0.78), true},
        {{-22, 0, 44, 4}, rgbF(0.34, 0.24, 0.68)},       {{-18, -4, 36, 4}, rgbF(0.63, 0.61, 0.88)},
        {{-14, -8, 28, 4}, rgbF(0.77, 0.76, 0.96)},      {{-10, -12, 20, 4}, rgbF(0.63, 0.61, 0.88)},
        {{-20, 4, 40, 2}, rgbF(0.18, 0.08, 0.34, 0.88)}, {{-6, -14, 12, 22}, rgbF(0.63, 0.61, 0.88)},
        {{-4, -18, 8, 4}, rgbF(0.77, 0.76, 0.96)},       {{-2, -22, 4, 4}, rgbF(0.77, 0.76, 0.96)},
        {{-2, -10, 4, 4}, rgbF(0.25, 0.66, 0.84)},       {{-2, -6, 4, 4}, rgbF(0.27, 0.39, 0.75)},
        {{-6, -2, 2, 10}, rgbF(0.34, 0.24, 0.68, 0.78)}, {{4, -10, 2, 16}, rgbF(0.77, 0.76, 0.96, 0.7)},
    };
    painter.save();
    painter.translate(position);
    // The ship is drawn pointing up, so a quarter turn is added: a heading of 0, to the right,
    // becomes a rotation of 90 degrees, clockwise on this canvas.
    painter.rotate((heading + std::numbers::pi / 2) * 180 / std::numbers::pi);
    painter.scale(0.75, 0.75);
    painter.setPen(Qt::NoPen);
    for (const Pixel& pixel : pixels) {
        // The lower flame shows only in every other flicker phase.
        if (pixel.flickerOnly && flicker != 1)
            continue;
        painter.fillRect(pixel.rect, pixel.color);
    }
    painter.restore();
}

// ---- Star glyphs ---------------------------------------------------------------------------------------

void StarMapPainter::drawNoteStarGlyph(QPainter& painter, QPointF c, const QList<QColor>& colors, double d,
                                       const QColor& strokeColor, double strokeWidth)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    {
        // The glow keeps a radius of at least 12 units, so small stars still shine. The disc below
        // limits it: for a diameter of 10 it ends at 10.25.
        QRadialGradient glow(c, std::max(0.72 * d, 12.0));
        if (!colors.isEmpty()) {
            glow.setColorAt(0, withOpacity(colors.first(), 0.44));
            glow.setColorAt(0.5, withOpacity(colors.first(), 0.1));
        } else {
            glow.setColorAt(0, withOpacity(Qt::white, 0.28));
            glow.setColorAt(0.5, Qt::transparent);
        }
        glow.setColorAt(1, Qt::transparent);
        painter.setBrush(glow);
        painter.drawEllipse(c, 1.025 * d, 1.025 * d);
    }
    const QRectF core(c.x() - d / 2, c.y() - d / 2, d, d);
    if (!colors.isEmpty()) {
        // Qt's conic runs counter-clockwise from 3 o'clock; the glyph's runs clockwise on a y-down canvas.
        QConicalGradient conic(c, 0);
        // A single colour needs both ends set alike, and it must not reach the division by size −
        // 1 in the other branch.
        if (colors.size() == 1) {
            conic.setColorAt(0, colors.first());
            conic.setColorAt(1, colors.first());
        } else {
            // The stops are laid out backwards to reverse the direction: three colours go to 1,
            // 0.5 and 0.
            for (qsizetype i = 0; i < colors.size(); ++i)
                conic.setColorAt(1 - double(i) / double(colors.size() - 1), colors[i]);
        }
        painter.setBrush(conic);
        painter.drawEllipse(core);
    }
    {
        // A white shine from the upper left corner of the star's box. A star without colours has
        // no filled core, just this, the glow and the ring.
        QRadialGradient highlight(core.topLeft(), std::max(0.8 * d, 5.0));
        highlight.setColorAt(0, withOpacity(Qt::white, 0.84));
        highlight.setColorAt(1, Qt::transparent);
        painter.setBrush(highlight);
        painter.drawEllipse(core);
    }
    // Drawn last, on top of the fills. Half of its width lies outside the core, which the sprite
    // size in drawNoteStars allows for.
    QPen ring(strokeColor, strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    ring.setMiterLimit(10);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(core);
    painter.restore();
}

void StarMapPainter::drawTopicStarGlyph(QPainter& painter, QPointF c, const TopicNode& topic, bool isSelected)
{
    drawScaledTopicStarGlyph(painter, c, topic, isSelected ? 1.08 : 1.0);
}

void StarMapPainter::drawScaledTopicStarGlyph(QPainter& painter, QPointF c, const TopicNode& topic, double scale)
{
    const double d = topic.diameter;
    const StarStyles::TopicStarGeometry g = StarStyles::topicStarGeometry(d);
    painter.save();
    // The origin moves to the star's centre, so scaling enlarges the star and its label about that
    // point.
    painter.translate(c);
    if (scale != 1)
        painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    {
        QRadialGradient halo(QPointF(0, 0), 0.68 * d, QPointF(0, 0), 2);
        halo.setColorAt(0, withOpacity(topic.color, 0.42));
        halo.setColorAt(0.5, withOpacity(topic.color, 0.12));
        halo.setColorAt(1, Qt::transparent);
        painter.setBrush(halo);
        painter.drawEllipse(QPointF(0, 0), 0.65 * d, 0.65 * d);
    }
    const QRectF core(-g.core / 2, -g.core / 2, g.core, g.core);
    {
        // The gradient starts at the upper left corner of the core's box, not at its centre, which
        // makes the star look lit from there. Beyond its radius the last stop continues.
        QRadialGradient fill(core.topLeft(), 0.62 * g.core, core.topLeft(), 1);
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(0.5, withOpacity(topic.color, 0.92));
        fill.setColorAt(1, withOpacity(topic.color, 0.28));
        painter.setBrush(fill);
        painter.drawEllipse(core);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(Qt::white, 0.68), 0.8, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawEllipse(core);
    }
    // The label: at most two centred lines, moved down by 0.56 d.
    const QFont font = designFont(TextStyle::caption, QFont::Bold);
    painter.setFont(font);
    QTextLayout text(topic.title, font);
    QTextOption option(Qt::AlignHCenter);
    // Titles without spaces, such as Chinese ones, may break at any character.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    QList<QTextLine> lines;
    double height = 0;
    // Stops after two lines or when the title is used up; an empty line object marks the latter.
    while (lines.size() < 2) {
        QTextLine line = text.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it has to be set before the height
        // and the next line are asked for.
        line.setLineWidth(g.labelWidth);
        height += line.height();
        lines.append(line);
    }
    text.endLayout();
    const QFontMetricsF metrics(font);
    // The label offset is the middle of the text block, so one line and two lines are both centred
    // on it.
    double y = g.labelOffset - height / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString part = topic.title.mid(lines[i].textStart(), lines[i].textLength());
        // If text remains after the last line, that line is built again from its start to the end
        // of the title and then cut with an ellipsis.
        if (i == lines.size() - 1 && lines[i].textStart() + lines[i].textLength() < topic.title.size())
            part = metrics.elidedText(topic.title.mid(lines[i].textStart()), Qt::ElideRight, g.labelWidth);
        const QRectF box(-g.labelWidth / 2, y, g.labelWidth, lines[i].height());
        painter.setPen(withOpacity(Qt::black, 0.8));
        // A dark copy one unit lower goes first and keeps the white text readable on bright
        // nebulae.
        painter.drawText(box.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop, part);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, part);
        y += lines[i].height();
    }
    painter.restore();
}

void StarMapPainter::drawTopicStars(QPainter& painter, const StarMapFrame& frame)
{
    for (const TopicNode& topic : frame.layout.topicNodes) {
        // Saved and restored for each star, so one star's opacity does not carry over to the next.
        painter.save();
        const StarLook look = drawnTopicLook(frame, topic.id);
        painter.setOpacity(look.opacity);
        drawScaledTopicStarGlyph(painter, topic.position, topic, look.scale);
        painter.restore();
    }
}

void StarMapPainter::drawNoteStars(QImage& target, QSizeF viewport, double dpr, const StarMapFrame& frame)
{
    const ConnectionGraphLayout& layout = frame.layout;
    const ConnectionsGraphState& state = frame.state;
    // The target is written in device pixels, without a painter, so the ratio is part of the
    // transform.
    const QTransform toDevice = canvasTransform(viewport, frame.scale, frame.offset) * QTransform::fromScale(dpr, dpr);
    const double resolution = frame.scale * dpr;
    // Worked out once for the whole pass, since the opacity of each note refers to it.
    const QSet<QUuid> neighbourhood = selectedNoteNeighbourhood(layout, state.selectedNoteID);
    // Zooming and animated scales keep adding new resolutions. Past 4096 entries the cache is
    // emptied, and the looks in use are drawn again.
    if (m_cache->sprites.size() > 4096)
        m_cache->sprites.clear();
    for (const NoteNode& node : layout.noteNodes) {
        const QList<QColor> colors = StarStyles::noteStarColors(node);
        const QColor stroke = StarStyles::noteStarStrokeColor(node, state);
        const double strokeWidth = StarStyles::noteStarStrokeWidth(node, state);
        const StarLook look = drawnNoteLook(frame, node, neighbourhood);
        const double scale = look.scale;
        // A sprite per look and resolution: thousands of stars share a handful of them.
        const double pixelsPerUnit = resolution * scale;
        const double pixels = spriteResolution(pixelsPerUnit);
        // The opacity is not part of the key; it is applied when blending, so faded and bright
        // stars share a sprite.
        SpriteKey key{node.diameter, strokeWidth, stroke.rgba(), int(std::lround(std::log2(pixels) * 16)), {}, 0};
        for (const QColor& color : colors)
            if (key.colorCount < qsizetype(key.colors.size()))
                key.colors[size_t(key.colorCount++)] = color.rgba();
        // The wider of the glow and the ring, plus a rim of one unit on each side for soft edges.
        // A diameter of 10 with a stroke of 1 gives 20.5 + 2 = 22.5 units.
        const double extent = std::max(2.05 * node.diameter, node.diameter + strokeWidth) + 2;
        auto sprite = m_cache->sprites.find(key);
        if (sprite == m_cache->sprites.end()) {
            const int side = std::max(1, int(std::ceil(extent * pixels)));
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            keepFillsOnThisThread(p, image.rect());
            p.setRenderHint(QPainter::Antialiasing);
            // The side was rounded up to whole pixels, so the scale is derived from it again and
            // the glyph fills the sprite exactly.
            p.scale(double(side) / extent, double(side) / extent);
            drawNoteStarGlyph(p, QPointF(extent / 2, extent / 2), colors, node.diameter, stroke, strokeWidth);
            // The painter must let go of the image before it is moved into the cache.
            p.end();
            sprite = m_cache->sprites.insert(key, std::move(image));
        }
        const QPointF c = toDevice.map(StarStyles::notePoint(node, layout));
        // The drawn size follows the exact scale, not the stepped one, so stars grow smoothly
        // while sprites are reused.
        const double side = extent * pixelsPerUnit;
        const double opacity = look.opacity;
        blendSprite(target, *sprite, QRectF(c.x() - side / 2, c.y() - side / 2, side, side),
                    quint32(std::lround(std::clamp(opacity, 0.0, 1.0) * 256)));
    }
}

void StarMapPainter::drawCandidateCapsules(QPainter& painter, const StarMapFrame& frame)
{
    const ConnectionGraphLayout& layout = frame.layout;
    const ConnectionsGraphState& state = frame.state;
    if (state.journeyCandidateNoteIDs.isEmpty())
        return;
    // Title capsules under the stars a journey can fly to next.
    const QFont font = designFont(TextStyle::caption2, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    for (const NoteNode& node : layout.noteNodes) {
        if (!state.journeyCandidateNoteIDs.contains(node.id))
            continue;
        const QPointF p = StarStyles::notePoint(node, layout);
        const double height = metrics.height() + 10;
        // 136 units wide and centred 36 units below the star, with 5 units of room above and below
        // the text.
        const QRectF capsule(p.x() - 68, p.y() + 36 - height / 2, 136, height);
        paintSoftShadow(painter, capsulePath(capsule), withOpacity(Qt::black, 0.08), 7, QPointF(0, 3));
        painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.2), 0.7));
        painter.setBrush(withOpacity(StarStyles::cardSurface(), 0.94));
        // Drawn inward by half the pen's width of 0.7, so the border stays within the capsule.
        painter.drawRoundedRect(capsule.adjusted(0.35, 0.35, -0.35, -0.35), height / 2, height / 2);
        painter.setPen(StarStyles::primary());
        // The text is cut to 136 − 16 = 120 units, the width left between the two side margins of
        // 8.
        painter.drawText(capsule.adjusted(8, 5, -8, -5), Qt::AlignCenter,
                         elidedTextLine(node.title, font, 136 - 16));
    }
}

void StarMapPainter::drawKeptLayers(QPainter& painter, QSizeF viewport, double dpr, const StarMapFrame& frame)
{
    // Lines and stars are two separate pictures, because a fade changes the lines alone and the
    // flight has to pass between them.
    const ConnectionsGraphState& state = frame.state;
    const QSize pixels = devicePixels(viewport, dpr);
    const QTransform canvas = canvasTransform(viewport, frame.scale, frame.offset);
    const LayerFrame layerFrame = layerFrameOf(viewport, dpr, frame, m_cache->layoutGeneration);
    const QTransform toDevice = canvas * QTransform::fromScale(dpr, dpr);
    const auto keptLines = [&](KeptLayer<LinesKey>& layer, const GraphLineStyleSnapshot& styles) {
        // Draws only when the layer's key or size differs, so an unchanged picture costs one
        // comparison.
        if (layer.needsDrawing(LinesKey{layerFrame, styles}, pixels)) {
            const StarMapFrame drawn{frame.layout, frame.state, styles};
            drawConnections(layer.image, toDevice, frame.scale * dpr, drawn);
            layer.image.setDevicePixelRatio(dpr);
        }
        return &layer.image;
    };
    // A picture that is wanted again is taken back instead of drawn: the settled lines are usually where a
    // cross-fade starts, and its end is what settles.
    const auto takeBack = [&](KeptLayer<LinesKey>& into, const GraphLineStyleSnapshot& styles) {
        const LinesKey wanted{layerFrame, styles};
        if (into.key == wanted)
            return;
        // The pictures are swapped, not copied, so the one pushed out stays available in the other
        // layer.
        for (KeptLayer<LinesKey>* other : {&m_cache->lines, &m_cache->fadeFrom, &m_cache->fadeTo})
            if (other != &into && other->key == wanted) {
                std::swap(into, *other);
                return;
            }
    };
    // A picture drawn ahead is taken once it is done; `wait` finishes it here rather than draw it again.
    const auto takePrepared = [&](KeptLayer<LinesKey>& into, const GraphLineStyleSnapshot& styles, bool wait) {
        std::optional<PreparedLines>& prepared = m_cache->prepared;
        // True means the caller may go on: either the picture was taken, or none is prepared for
        // these styles and keptLines will see to it.
        if (!prepared || !(prepared->key == LinesKey{layerFrame, styles}))
            return true;
        if (!wait && !prepared->isReady())
            return false;
        // Needed before the image is moved out, since the bands write through a pointer into it.
        prepared->wait();
        into.image = std::move(prepared->job->image);
        into.image.setDevicePixelRatio(dpr);
        // With the key set, keptLines finds the layer up to date and does not draw it again.
        into.key = prepared->key;
        prepared.reset();
        return true;
    };
    const QImage* linesImage = nullptr;
    if (const GraphLineTransition* fade = frame.lineTransition) {
        // Both ends are looked for among the kept pictures before anything is drawn, which often
        // saves a full drawing at the start of a fade.
        takeBack(m_cache->fadeFrom, fade->from);
        takeBack(m_cache->fadeTo, fade->to);
        const QImage* from = keptLines(m_cache->fadeFrom, fade->from);
        if (takePrepared(m_cache->fadeTo, fade->to, false)) {
            const QImage* to = keptLines(m_cache->fadeTo, fade->to);
            mixPictures(m_cache->fadeMix, *from, *to, frame.lineTransitionProgress);
            m_cache->fadeMix.setDevicePixelRatio(dpr);
            linesImage = &m_cache->fadeMix;
        } else {
            // Its end is still being drawn: the fade holds at its start for these few frames.
            linesImage = from;
        }
    } else {
        takeBack(m_cache->lines, frame.lineStyles);
        // A settled picture cannot be postponed, so a matching preparation is waited for here.
        takePrepared(m_cache->lines, frame.lineStyles, true);
        linesImage = keptLines(m_cache->lines, frame.lineStyles);
    }
    const StarsKey starsKey{layerFrame,
                            state.selectedTopicID,
                            state.selectedNoteID,
                            state.journeyCurrentNoteID,
                            state.journeyNextNoteID,
                            state.journeyCandidateNoteIDs,
                            state.journeyTrailNoteIDs,
                            state.journeyVisitedNoteIDs,
                            state.isPresentingJourneyCompletion,
                            state.journeyCompletionRevealProgress,
                            designFont(TextStyle::caption, QFont::Bold).key(),
                            frame.looks ? frame.monotonic : -1};
    KeptLayer<StarsKey>& stars = m_cache->stars;
    if (stars.needsDrawing(starsKey, pixels)) {
        {
            // This painter must end before drawNoteStars writes to the same pixels directly.
            QPainter p(&stars.image);
            keepFillsOnThisThread(p, stars.image.rect());
            p.setRenderHint(QPainter::Antialiasing);
            // The image still has a ratio of 1, so the scale to device pixels is applied by hand.
            p.scale(dpr, dpr);
            p.setTransform(canvas, true);
            drawTopicStars(p, frame);
        }
        // Note stars come after the topic stars and so lie above them where they meet.
        drawNoteStars(stars.image, viewport, dpr, frame);
        stars.image.setDevicePixelRatio(dpr);
    }
    // Lines, the flight (the only part that moves with every frame of a hop), then the stars.
    const QTransform base = painter.transform();
    // The kept pictures already contain the camera, so they are drawn in plain viewport
    // coordinates; only the flight needs the canvas transform.
    painter.drawImage(QPointF(0, 0), *linesImage);
    painter.setTransform(canvas, true);
    drawJourneyFlight(painter, frame);
    painter.setTransform(base);
    painter.drawImage(QPointF(0, 0), stars.image);
}

// ---- The frame -----------------------------------------------------------------------------------------

void StarMapPainter::paint(QPainter& painter, QSizeF viewport, double dpr, const StarMapFrame& frame)
{
    painter.save();
    // The clip is set in viewport points while the painter still has the caller's transform.
    keepFillsOnThisThread(painter, QRectF(QPointF(0, 0), viewport));
    const QTransform base = painter.transform();
    drawBackdrop(painter, viewport, dpr, frame);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform canvas = canvasTransform(viewport, frame.scale, frame.offset);
    painter.setTransform(canvas, true);
    if (!frame.reduceTransparency)
        drawFilaments(painter, resolutionBucket(frame.scale * dpr), frame);
    // Lines and stars change far less often than the filaments beneath them.
    painter.setTransform(base);
    drawKeptLayers(painter, viewport, dpr, frame);
    painter.setTransform(canvas, true);
    drawCandidateCapsules(painter, frame);
    painter.restore();
}

QRectF StarMapPainter::nebulaBounds(QSizeF viewport, const StarMapFrame& frame) const
{
    QRectF bounds;
    for (const TopicNode& topic : frame.layout.topicNodes) {
        const QList<QPointF> lobes = frame.layout.nebulaPositionsByTopicID.value(topic.id);
        if (lobes.isEmpty())
            continue;
        // The 60 units cover the largest disc, of radius 54, and a little of its glow. They also
        // give the rectangle a size when centre and lobes coincide, so the union does not drop it.
        bounds |= nebulaExtent(topic.position, lobes).adjusted(-60, -60, 60, 60);
    }
    // Without any nebula the result is an empty rectangle, not a mapped point at the canvas
    // origin.
    if (bounds.isNull())
        return {};
    return canvasTransform(viewport, frame.scale, frame.offset).mapRect(bounds);
}

} // namespace pinwharf
