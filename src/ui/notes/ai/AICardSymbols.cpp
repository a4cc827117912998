/*
 * Paints the symbols of the AI cards, centred in a rectangle at a given side length.
 * paintAICardSymbol picks one of three ways by name: the editor's symbol painter, a pixmap, or
 * paths built here on a 24-unit grid and scaled to size. A name that none of them knows paints
 * nothing.
 */
#include "ui/notes/ai/AICardSymbols.h"

#include "ui/design/Icons.h"
#include "ui/notes/editor/EditorSymbols.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace pinwharf {
namespace {

// Shapes on a 24 × 24 grid, like the app's icons.
QPainterPath circleWithCutout(const QPainterPath& glyph)
{
    QPainterPath path;
    // Under the odd-even rule the glyph's area is covered twice, by circle and glyph, and so stays
    // a hole that shows the background.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(12, 12), 10, 10);
    path.addPath(glyph);
    return path;
}

QPainterPath playGlyph()
{
    // The corners average to x = (9.6 + 16.8 + 9.6) / 3 = 12, so the triangle looks centred in the
    // circle.
    QPainterPath glyph;
    glyph.moveTo(9.6, 7.6);
    glyph.lineTo(16.8, 12);
    glyph.lineTo(9.6, 16.4);
    glyph.closeSubpath();
    return glyph;
}

QPainterPath plusGlyph(QPointF centre, qreal arm, qreal thickness)
{
    QPainterPath glyph;
    glyph.setFillRule(Qt::WindingFill);
    glyph.addRect(QRectF(centre.x() - arm, centre.y() - thickness / 2, 2 * arm, thickness));
    glyph.addRect(QRectF(centre.x() - thickness / 2, centre.y() - arm, thickness, 2 * arm));
    // Merges the bars into one outline. Left apart, their crossing would be covered three times
    // with the circle, an odd count, and show as a filled spot in the cut-out.
    return glyph.simplified();
}

void paintCalendarBadgePlus(QPainter& p, const QColor& color)
{
    QPen pen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The page, open at the bottom-right corner where the badge sits.
    QPainterPath page;
    page.moveTo(12.5, 19.5);
    page.lineTo(5.5, 19.5);
    page.quadTo(3.5, 19.5, 3.5, 17.5);
    page.lineTo(3.5, 7);
    page.quadTo(3.5, 5, 5.5, 5);
    page.lineTo(17.5, 5);
    page.quadTo(19.5, 5, 19.5, 7);
    page.lineTo(19.5, 11.5);
    p.drawPath(page);
    p.drawLine(QPointF(3.5, 9.5), QPointF(19.5, 9.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(15, 3), QPointF(15, 6.5));
    // The badge: a filled circle with its plus cut out.
    QPainterPath badge;
    badge.setFillRule(Qt::OddEvenFill);
    // The badge spans 13.1 to 22.5 on both axes, so it stays within the grid.
    badge.addEllipse(QPointF(17.8, 17.8), 4.7, 4.7);
    badge.addPath(plusGlyph({17.8, 17.8}, 2.5, 1.4));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(badge);
}

} // namespace

void paintAICardSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, qreal side)
{
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    if (name == QLatin1String("sparkles")) {
        paintEditorSymbol(painter, name, box, color, side);
        return;
    }
    if (name == QLatin1String("xmark.circle.fill") || name == QLatin1String("magnifyingglass")) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const int logical = qMax(1, qRound(side));
        // Rendered at twice the logical size or more, even on a screen with ratio 1. The side is
        // rounded and at least 1, so 14.4 gives 14.
        const QPixmap pixmap = symbolPixmap(name, logical, color, qMax<qreal>(ratio, 2.0));
        painter.drawPixmap(QRectF(box.topLeft(), QSizeF(logical, logical)), pixmap, pixmap.rect());
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Maps the grid to the wanted side, line widths included: at side 14 the factor is about 0.58
    // and the 1.7 pen comes out about 1 wide.
    painter.scale(side / 24.0, side / 24.0);
    if (name == QLatin1String("play.circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(circleWithCutout(playGlyph()));
    } else if (name == QLatin1String("plus.circle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(circleWithCutout(plusGlyph({12, 12}, 5, 2)));
    } else if (name == QLatin1String("calendar.badge.plus")) {
        paintCalendarBadgePlus(painter, color);
    }
    painter.restore();
}

} // namespace pinwharf
