#pragma once

#include <QtGui/QColor>
#include <QtGui/QPainterPath>

class QPainter;
class QWidget;

namespace pinwharf {

/// The fill used where the desktop has no glass effect: the regular material, or the faint label-colour
/// wash of quiet controls (the quinary style).
enum class GlassFallback { regularMaterial, quinary };

/// The quinary fill: the label colour at about a twentieth.
[[nodiscard]] QColor quinaryFill(const QWidget* widget);

/// Backing of toolbar buttons, pills and bars. Linux has no glass effect, so this is the "earlier system"
/// form: `fallback` filled in `shape`, or with reduce transparency the opaque text background colour.
/// `interactive` only matters to glass, so it changes nothing here.
struct WharfGlassControlBackground {
    GlassFallback fallback = GlassFallback::regularMaterial;
    bool interactive = false;

    /// The colour the shape is filled with for `widget`'s scheme and the current reduce-transparency value.
    [[nodiscard]] QColor fillColor(const QWidget* widget) const;
    void paint(QPainter& painter, const QPainterPath& shape, const QWidget* widget) const;
};

[[nodiscard]] QPainterPath capsulePath(const QRectF& rect);
[[nodiscard]] QPainterPath roundedRectPath(const QRectF& rect, qreal radius);

/// A soft drop shadow of `shape`: `color` blurred by `blurRadius`, moved by `offset`. Drawn before the shape.
void paintSoftShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal blurRadius,
                     QPointF offset);

} // namespace pinwharf
