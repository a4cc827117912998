#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

class QPainter;

namespace pinwharf {

/// The symbols of the AI cards ("sparkles", "play.circle.fill", "plus.circle.fill", "calendar.badge.plus",
/// "xmark.circle.fill", "magnifyingglass"), drawn centred in `rect` at `side` × `side` in `color`. The
/// filled circles have their glyph cut out, so the background shows through it. Unknown names draw nothing.
void paintAICardSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, qreal side);

} // namespace pinwharf
