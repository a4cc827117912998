#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>

class QPainter;

namespace pinwharf {

/// The symbols of the editor pane ("bold", "list.bullet", "chevron.left", "sparkles", "eye", …), drawn in
/// the line style of the app's icons. `paintEditorSymbol` draws one centred in `rect`, `pointSize` high;
/// an unknown name draws nothing.
void paintEditorSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                       qreal pointSize);

/// A length that follows the body text size: `base` points at the standard body size of 13.
[[nodiscard]] double scaledMetric(double base);

} // namespace pinwharf
