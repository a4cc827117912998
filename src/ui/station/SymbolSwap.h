#pragma once

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtCore/QString>

namespace pinwharf {

/// One frame of a symbol replacing another in a square of `side`: the old symbol shrinks and fades away
/// while the new one grows in from half size; `progress` 0 shows the old, 1 only the new.
[[nodiscard]] QPixmap symbolSwapPixmap(const QString& before, const QColor& beforeColor, const QString& now,
                                       const QColor& nowColor, int side, double progress, qreal ratio);

} // namespace pinwharf
