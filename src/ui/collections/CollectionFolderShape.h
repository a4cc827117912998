#pragma once

#include <QtCore/QSizeF>
#include <QtGui/QPainterPath>

namespace pinwharf {

/// The folder outline of a collection card, in the card's own coordinates: a body with corners of radius 16
/// and a raised tab 12 high on the left of the top edge, min(0.48 × width, 66) wide.
struct CollectionFolderShape {
    static constexpr qreal kCornerRadius = 16;
    static constexpr qreal kTabHeight = 12;
    static constexpr qreal kMaxTabWidth = 66;

    [[nodiscard]] static qreal tabWidth(qreal width);
    [[nodiscard]] static QPainterPath path(const QSizeF& size);
};

} // namespace pinwharf
