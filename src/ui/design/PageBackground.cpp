/*
 * Paints the page backdrop and the translucent layers laid over it. The gradient and glows come
 * from one painting function, which the page widget, the scrim and bands over scrolling content
 * share, so their colours line up as long as each passes the full page rectangle rather than its
 * own strip. The colour scheme and the reduce-transparency setting are read at each paint, not
 * stored.
 */
#include "ui/design/PageBackground.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

// Only the colour channels run from 0 to 255; `a` is already 0 to 1, as in c255(212, 238, 252,
// 0.95).
QColor c255(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a));
}
QColor cF(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

void makeBackgroundWidget(QWidget* w)
{
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setFocusPolicy(Qt::NoFocus);
    w->setAccessibleName(QString());
}

} // namespace

// Each of the first two radii takes the larger of a width share and a height share, so a tall view
// is covered too: 640 × 1000 gives max(396.8, 700) = 700, max(352, 620) = 620 and max(320, 230.4)
// = 320.
std::array<qreal, 3> pageBackgroundGlowRadii(QSizeF size)
{
    const qreal W = std::max<qreal>(640, size.width());
    const qreal H = std::max<qreal>(480, size.height());
    return {std::max(0.62 * W, 0.7 * H), std::max(0.55 * W, 0.62 * H), std::max<qreal>(320, 0.36 * W)};
}

std::array<PageGlow, 3> pageBackgroundGlows(QSizeF size, ColorScheme scheme)
{
    const auto r = pageBackgroundGlowRadii(size);
    if (scheme == ColorScheme::dark)
        return {PageGlow{{0, 0}, cF(0.12, 0.34, 0.5, 0.22), r[0]},
                PageGlow{{1, 0}, cF(0.45, 0.2, 0.16, 0.2), r[1]},
                PageGlow{{0.55, 0.08}, cF(0.27, 0.24, 0.42, 0.16), r[2]}};
    return {PageGlow{{0, 0}, c255(212, 238, 252, 0.95), r[0]},
            PageGlow{{1, 0}, c255(255, 230, 218, 0.95), r[1]},
            PageGlow{{0.55, 0.08}, c255(236, 232, 255, 0.85), r[2]}};
}

void paintPageBackground(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool reduceTransparency)
{
    painter.save();
    QLinearGradient base(rect.topLeft(), rect.bottomLeft());
    if (scheme == ColorScheme::dark) {
        base.setColorAt(0, cF(0.075, 0.08, 0.1));
        base.setColorAt(1, cF(0.09, 0.1, 0.125));
    } else {
        base.setColorAt(0, c255(252, 252, 254));
        base.setColorAt(1, c255(247, 249, 252));
    }
    painter.fillRect(rect, base);
    if (!reduceTransparency) {
        for (const PageGlow& glow : pageBackgroundGlows(rect.size(), scheme)) {
            // Unit positions scale with the real rectangle, not with the 640 × 480 minimum used
            // for the radii: (0.55, 0.08) in 1600 × 1000 lands 880 right and 80 down from its
            // corner.
            const QPointF center(rect.left() + glow.unitCenter.x() * rect.width(),
                                 rect.top() + glow.unitCenter.y() * rect.height());
            QRadialGradient g(center, glow.endRadius);
            // The outer stop keeps the glow's hue and drops only its alpha, so the glow fades to
            // nothing at `endRadius` instead of ending in an edge.
            QColor clear = glow.color;
            clear.setAlpha(0);
            g.setColorAt(0, glow.color);
            g.setColorAt(1, clear);
            painter.fillRect(rect, g);
        }
    }
    painter.restore();
}

void paintPageBackgroundBehind(QPainter& painter, const QWidget& widget, const QRectF& rect)
{
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // The nearest ancestor with a PageBackground as a direct child wins; backgrounds nested deeper
    // in other branches are not considered.
    for (const QWidget* ancestor = widget.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const auto* background = ancestor->findChild<PageBackground*>(QString(), Qt::FindDirectChildrenOnly);
        if (!background)
            continue;
        // `pos()` is relative to the ancestor, so it is mapped into the widget's coordinates,
        // which the painter must be using. For a background at (0, 0) and a band 100 down, the
        // origin is (0, -100), and the band shows the slice of the page that lies there.
        const QPointF origin = widget.mapFrom(ancestor, background->pos());
        paintPageBackground(painter, QRectF(origin, QSizeF(background->size())), colorSchemeOf(&widget),
                            DesignEnvironment::reduceTransparency());
        painter.restore();
        return;
    }
    painter.fillRect(rect, schemeColors(&widget).windowBackground);
    painter.restore();
}

PageBackground::PageBackground(QWidget* parent) : QWidget(parent)
{
    makeBackgroundWidget(this);
}

void PageBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPageBackground(p, rect(), colorSchemeOf(this), DesignEnvironment::reduceTransparency());
}

ToolbarScrim::ToolbarScrim(std::optional<QColor> solidColor, QWidget* parent)
    : QWidget(parent), m_solidColor(std::move(solidColor))
{
    makeBackgroundWidget(this);
}

void ToolbarScrim::setSolidColor(std::optional<QColor> color)
{
    m_solidColor = std::move(color);
    update();
}

void ToolbarScrim::setTopInset(qreal inset)
{
    // With a negative inset taken as 0, the scrim is just the fade, starting at the top edge.
    m_topInset = std::max<qreal>(0, inset);
    update();
}

void ToolbarScrim::paintEvent(QPaintEvent*)
{
    // Paint the content into a layer, then keep only the band through the mask. Below the band the mask
    // leaves nothing, so the layer stops there (filling a window-sized layer showed in start-up profiles).
    const qreal dpr = devicePixelRatioF();
    // With the default inset of 52 this is 52 + 14 = 66 high, or 99 device pixels at a ratio of
    // 1.5; a shorter widget limits it to its own height.
    const qreal bandHeight = std::min<qreal>(height(), std::ceil(m_topInset + kFadeHeight));
    QImage layer((QSizeF(width(), bandHeight) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        // The whole `rect()` is passed although the layer is only the band: the gradient and glows
        // depend on the full size and would shift if given the band's. The excess is clipped by
        // the layer.
        if (m_solidColor)
            p.fillRect(rect(), *m_solidColor);
        else
            paintPageBackground(p, rect(), colorSchemeOf(this), DesignEnvironment::reduceTransparency());
        // From here on, fills add no colour: they multiply what is in the layer by their alpha, so
        // black keeps it and transparent erases it. The content must therefore be painted first.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, m_topInset, 0, m_topInset + kFadeHeight);
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        // The two mask fills meet at the inset without overlapping; an overlap would apply the
        // mask twice. With an inset of 52, content is whole down to 52, at half strength at 59 and
        // gone at 66.
        p.fillRect(QRectF(0, 0, width(), m_topInset), Qt::black);
        QRectF below(0, m_topInset, width(), std::max<qreal>(0, height() - m_topInset));
        p.fillRect(below, fade);
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), layer);
}

WharfSidebarBackground::WharfSidebarBackground(QWidget* parent) : QWidget(parent)
{
    makeBackgroundWidget(this);
}

void WharfSidebarBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const SchemeColors& c = schemeColors(this);
    if (DesignEnvironment::reduceTransparency()) {
        p.fillRect(rect(), c.windowBackground);
        return;
    }
    p.fillRect(rect(), c.thinMaterial);
    p.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.035f));
}

WharfFloatingBackground::WharfFloatingBackground(QWidget* parent) : QWidget(parent)
{
    makeBackgroundWidget(this);
}

void WharfFloatingBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const SchemeColors& c = schemeColors(this);
    p.fillRect(rect(), DesignEnvironment::reduceTransparency() ? c.windowBackground : c.ultraThinMaterial);
}

} // namespace pinwharf
