/*
 * Paints the backing of controls and the soft shadows behind shapes. A backing is one antialiased
 * fill whose colour comes from the widget's scheme, with reduced transparency overriding the
 * chosen fallback. A shadow takes a longer path: the shape is drawn black into an offscreen image,
 * its alpha is blurred, the result is tinted, and the image is drawn at an offset.
 */
#include "ui/design/GlassControlBackground.h"

#include "ui/design/DesignSystem.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cmath>
#include <vector>

namespace pinwharf {

QColor WharfGlassControlBackground::fillColor(const QWidget* widget) const
{
    const SchemeColors& colors = schemeColors(widget);
    if (DesignEnvironment::reduceTransparency())
        return colors.textBackground;
    switch (fallback) {
    case GlassFallback::regularMaterial: return colors.regularMaterial;
    case GlassFallback::quinary: return quinaryFill(widget);
    }
    return colors.regularMaterial;
}

QColor quinaryFill(const QWidget* widget)
{
    return withOpacity(schemeColors(widget).primary, 0.06);
}

void WharfGlassControlBackground::paint(QPainter& painter, const QPainterPath& shape, const QWidget* widget) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, fillColor(widget));
    painter.restore();
}

QPainterPath capsulePath(const QRectF& rect)
{
    // Half the shorter side makes the ends full semicircles: a 100 by 28 rectangle gets a radius
    // of 14.
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath roundedRectPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

namespace {

// Three box blurs approximate a Gaussian; only the alpha channel matters for a shadow.
void boxBlurAlpha(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar& {
                return horizontal ? image.scanLine(o)[i * 4 + 3] : image.scanLine(i)[o * 4 + 3];
            };
            // The line is copied first because the loop below overwrites pixels whose old values
            // the sliding sum still has to subtract.
            for (int i = 0; i < inner; ++i)
                line[size_t(i)] = at(i);
            int sum = 0;
            const int window = radius * 2 + 1;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[size_t(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                at(i) = uchar(sum / window);
                const int add = i + radius + 1, drop = i - radius;
                sum += (add < inner ? line[size_t(add)] : 0) - (drop >= 0 ? line[size_t(drop)] : 0);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

} // namespace

void paintSoftShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal blurRadius,
                     QPointF offset)
{
    // The image is made in device pixels so the shadow stays sharp on scaled screens; a blurRadius
    // of 8 at ratio 2 gives a box radius of 8 pixels.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int margin = int(std::ceil(blurRadius)) + 2;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    QImage image((bounds.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        // Moves the padded bounds to the image's origin.
        p.translate(-bounds.topLeft());
        p.fillPath(shape, Qt::black);
    }
    // Blur radius is a Gaussian-like spread; three box passes of about a third each come close.
    boxBlurAlpha(image, int(std::round(blurRadius * dpr / 2.0)));
    {
        QPainter p(&image);
        // The blur changed only alpha, so SourceIn replaces the colour and keeps the blurred
        // coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(dpr);
    painter.drawImage(bounds.topLeft() + offset, image);
}

} // namespace pinwharf
