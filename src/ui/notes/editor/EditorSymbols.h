#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>

class QPainter;

namespace pinwharf {

/// The symbols of the editor pane ("bold", "list.bullet", "chevron.left", "sparkles", "eye", …), drawn in
/// the line style of the app's icons. `paintEditorSymbol` draws one centred in `rect`, `pointSize` high;
/// an unknown name draws nothing and `hasEditorSymbol` answers false.
[[nodiscard]] bool hasEditorSymbol(const QString& name);
void paintEditorSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                       qreal pointSize);
[[nodiscard]] QPixmap editorSymbolPixmap(const QString& name, int logicalSize, const QColor& color,
                                         qreal devicePixelRatio = 1.0);

/// A length that follows the body text size: `base` points at the standard body size of 13.
[[nodiscard]] double scaledMetric(double base);

} // namespace pinwharf
