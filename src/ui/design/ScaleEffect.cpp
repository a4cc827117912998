/*
 * Paints the source's picture through a painter transform about the centre of its bounds and
 * multiplies the opacity in, so the layout and the children's geometry stay as they are. A scale
 * change has to announce new bounds before the repaint, while an opacity change needs just the
 * repaint.
 */
#include "ui/design/ScaleEffect.h"

#include <QtGui/QPainter>

namespace pinwharf {

ScaleEffect::ScaleEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ScaleEffect::setScale(qreal scale)
{
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    updateBoundingRect();
    update();
}

void ScaleEffect::setOpacity(qreal opacity)
{
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

QRectF ScaleEffect::boundingRectFor(const QRectF& rect) const
{
    // Shrinking stays inside the source rectangle, so growth alone needs more room: a 100 × 40
    // rectangle at 1.05 becomes 105 × 42 about the same centre, then 107 × 44 with the margin.
    if (m_scale <= 1)
        return rect;
    const QPointF c = rect.center();
    const QSizeF grown = rect.size() * m_scale;
    // One pixel more, so antialiased edges are not clipped.
    return QRectF(c - QPointF(grown.width() / 2, grown.height() / 2), grown).adjusted(-1, -1, 1, 1);
}

void ScaleEffect::draw(QPainter* painter)
{
    if (qFuzzyCompare(m_scale, 1.0)) {
        if (m_opacity >= 1) {
            drawSource(painter);
            return;
        }
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        drawSource(painter);
        painter->restore();
        return;
    }
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (picture.isNull())
        return;
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->translate(centre);
    painter->scale(m_scale, m_scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

} // namespace pinwharf
