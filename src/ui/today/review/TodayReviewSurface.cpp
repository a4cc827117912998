/*
 * Paints the rounded card behind a review card's content and holds that content in a padded
 * column. The surface fills and outlines its own rectangle, while the shadow is left to the
 * parent's painting and shares the radius so that both shapes match.
 */
#include "ui/today/review/TodayReviewSurface.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

namespace pinwharf {

namespace {
constexpr qreal kSurfaceRadius = 16;
}

TodayReviewSurface::TodayReviewSurface(QColor tint, QWidget* parent) : QWidget(parent), m_tint(std::move(tint))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(18, 18, 18, 18);
    m_layout->setSpacing(10);
    m_layout->setAlignment(Qt::AlignTop);
}

// geometry() is in the parent's coordinates, so the painter has to be the parent's; rect() would
// put the shadow at the parent's origin.
void TodayReviewSurface::paintShadow(QPainter& painter) const
{
    const bool dark = colorSchemeOf(this) == ColorScheme::dark;
    paintSoftShadow(painter, roundedRectPath(QRectF(geometry()), kSurfaceRadius),
                    QColor::fromRgbF(0, 0, 0, dark ? 0.25f : 0.06f), 10, QPointF(0, 4));
}

void TodayReviewSurface::paintEvent(QPaintEvent*)
{
    const bool dark = colorSchemeOf(this) == ColorScheme::dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const QPainterPath shape = roundedRectPath(bounds, kSurfaceRadius);
    p.fillPath(shape, withOpacity(schemeColors(this).textBackground, dark ? 0.55 : 0.82));
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, withOpacity(m_tint, dark ? 0.22 : 0.16));
    gradient.setColorAt(1, withOpacity(m_tint, 0.03));
    p.fillPath(shape, gradient);
    p.setPen(QPen(withOpacity(m_tint, 0.22), 0.75));
    p.setBrush(Qt::NoBrush);
    // Half of the 0.75 pen is 0.375; insetting by that much keeps the whole stroke within the
    // widget's edge.
    p.drawPath(roundedRectPath(bounds.adjusted(0.375, 0.375, -0.375, -0.375), kSurfaceRadius - 0.375));
}

} // namespace pinwharf
