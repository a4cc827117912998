/*
 * Builds a closed folder outline clockwise from the top left, with quadratic curves for the
 * corners and for the tab's slope.
 */
#include "ui/collections/CollectionFolderShape.h"

#include <algorithm>

namespace pinwharf {

qreal CollectionFolderShape::tabWidth(qreal width)
{
    // A width of 100 gives 48; from 137.5 on the cap of 66 holds.
    return std::min(0.48 * width, kMaxTabWidth);
}

QPainterPath CollectionFolderShape::path(const QSizeF& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal r = kCornerRadius;
    const qreal t = kTabHeight;
    // With w = 220, T is 66: the tab's flat top ends at x = 57 and the slope meets the body at x =
    // 75.
    const qreal T = tabWidth(w);
    QPainterPath p;
    p.moveTo(r, 0);
    p.lineTo(T - 9, 0);
    p.quadTo(T - 5, 0, T - 2, 4);
    p.lineTo(T + 2, 9);
    p.quadTo(T + 5, t, T + 9, t);
    p.lineTo(w - r, t);
    p.quadTo(w, t, w, t + r);
    p.lineTo(w, h - r);
    p.quadTo(w, h, w - r, h);
    p.lineTo(r, h);
    p.quadTo(0, h, 0, h - r);
    p.lineTo(0, r);
    p.quadTo(0, 0, r, 0);
    p.closeSubpath();
    return p;
}

} // namespace pinwharf
